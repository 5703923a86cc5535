# The README as each package ships it, made from README.md so that they
# cannot drift apart. Parts of README.md between "<!-- windows -->" and
# "<!-- /windows -->" make the Windows README.txt; parts between
# "<!-- repository -->" and "<!-- /repository -->" are for a checkout only,
# as they point at files no package carries.

# Splits TEXT at the BEGIN and END marks: what lies between them goes to
# INSIDE, the rest to OUTSIDE, both without the marks.
function(countloop_split_marked text begin end inside outside)
  set(rest "${text}")
  set(in "")
  set(out "")
  string(LENGTH "${begin}" begin_length)
  string(LENGTH "${end}" end_length)
  while(TRUE)
    string(FIND "${rest}" "${begin}" first)
    if(first EQUAL -1)
      break()
    endif()
    string(SUBSTRING "${rest}" 0 ${first} before)
    string(APPEND out "${before}")
    math(EXPR first "${first} + ${begin_length}")
    string(SUBSTRING "${rest}" ${first} -1 rest)
    string(FIND "${rest}" "${end}" last)
    if(last EQUAL -1)
      message(FATAL_ERROR "README.md: a part marked ${begin} has no end mark")
    endif()
    string(SUBSTRING "${rest}" 0 ${last} part)
    string(APPEND in "${part}")
    math(EXPR last "${last} + ${end_length}")
    string(SUBSTRING "${rest}" ${last} -1 rest)
  endwhile()
  string(APPEND out "${rest}")
  set(${inside} "${in}" PARENT_SCOPE)
  set(${outside} "${out}" PARENT_SCOPE)
endfunction()

# Writes Markdown as plain text for Notepad, with CR LF line ends: code
# fences, backticks, link targets and heading marks go.
function(countloop_write_plain_text text text_file)
  string(REGEX REPLACE "```[a-z]*\n" "" text "${text}")
  string(REPLACE "`" "" text "${text}")
  string(REGEX REPLACE "\\[([^]]*)\\]\\([^)]*\\)" "\\1" text "${text}")
  string(REGEX REPLACE "(^|\n)#+ " "\\1" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${text_file}" "${text}")
endfunction()

function(countloop_windows_readme markdown text_file)
  file(READ "${markdown}" text)
  countloop_split_marked("${text}" "<!-- windows -->\n" "<!-- /windows -->\n" parts unused)
  countloop_write_plain_text("${parts}" "${text_file}")
endfunction()

# The README.md of the tarball and the Debian package: no marks, and no part
# meant for a checkout.
function(countloop_shipped_readme markdown shipped)
  file(READ "${markdown}" text)
  countloop_split_marked("${text}" "<!-- repository -->\n" "<!-- /repository -->\n" unused kept)
  string(REGEX REPLACE "<!-- /?windows -->\n" "" kept "${kept}")
  file(WRITE "${shipped}" "${kept}")
endfunction()
