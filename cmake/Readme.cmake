# The README as each package ships it, made from README.md so that they
# cannot drift apart. A part of README.md between "<!-- for NAME... -->" and
# "<!-- end -->" is only for the readers it names: "windows", the zip's and
# the installer's README.txt; "tarball", "debian" and "rpm", the README.md
# of the tarball, the Debian package and the RPM; "installed", the one a
# build without a preset installs; "source", a checkout or the source
# release, which hold README.md itself. What no mark encloses is for every
# reader.

# The parts of TEXT for READER, without the marks, in OUT.
function(countloop_readme_for reader text out)
  set(rest "${text}")
  set(kept "")
  while(TRUE)
    string(FIND "${rest}" "<!-- for " first)
    if(first EQUAL -1)
      break()
    endif()
    string(SUBSTRING "${rest}" 0 ${first} before)
    string(APPEND kept "${before}")
    string(SUBSTRING "${rest}" ${first} -1 rest)
    string(FIND "${rest}" " -->\n" mark_end)
    string(FIND "${rest}" "<!-- end -->\n" last)
    if(mark_end EQUAL -1 OR last EQUAL -1 OR last LESS mark_end)
      message(FATAL_ERROR "README.md: a part marked for some readers has no end mark")
    endif()
    math(EXPR readers_length "${mark_end} - 9")
    string(SUBSTRING "${rest}" 9 ${readers_length} readers)
    string(REPLACE " " ";" readers "${readers}")
    math(EXPR part_start "${mark_end} + 5")
    math(EXPR part_length "${last} - ${part_start}")
    string(SUBSTRING "${rest}" ${part_start} ${part_length} part)
    if(reader IN_LIST readers)
      string(APPEND kept "${part}")
    endif()
    math(EXPR last "${last} + 13")
    string(SUBSTRING "${rest}" ${last} -1 rest)
  endwhile()
  string(APPEND kept "${rest}")
  set(${out} "${kept}" PARENT_SCOPE)
endfunction()

# Writes Markdown as plain text for Notepad, with CR LF line ends: code
# blocks lose their fences and are indented, headings are underlined, and
# backticks, link targets and comments go.
function(countloop_write_plain_text text text_file)
  set(plain "")
  while(TRUE)
    string(FIND "${text}" "```" open)
    if(open EQUAL -1)
      break()
    endif()
    string(SUBSTRING "${text}" 0 ${open} before)
    string(APPEND plain "${before}")
    countloop_after_line("${text}" ${open} text)
    string(FIND "${text}" "```" close)
    if(close EQUAL -1)
      message(FATAL_ERROR "Markdown for ${text_file}: a code block has no end")
    endif()
    string(SUBSTRING "${text}" 0 ${close} block)
    string(REGEX REPLACE "([^\n]+)" "    \\1" block "${block}")
    string(APPEND plain "${block}")
    countloop_after_line("${text}" ${close} text)
  endwhile()
  string(APPEND plain "${text}")

  string(REGEX MATCHALL "(^|\n)#+ [^\n]*" headings "${plain}")
  foreach(heading IN LISTS headings)
    string(REGEX REPLACE "^\n?(#+) (.*)$" "\\1" level "${heading}")
    string(REGEX REPLACE "^\n?(#+) (.*)$" "\\2" title "${heading}")
    string(LENGTH "${title}" length)
    if(level STREQUAL "#")
      string(REPEAT "=" ${length} rule)
    else()
      string(REPEAT "-" ${length} rule)
    endif()
    set(start "")
    if(heading MATCHES "^\n")
      set(start "\n")
    endif()
    string(REPLACE "${heading}" "${start}${title}\n${rule}" plain "${plain}")
  endforeach()

  string(REPLACE "`" "" plain "${plain}")
  string(REGEX REPLACE "\\[([^]]*)\\]\\([^)]*\\)" "\\1" plain "${plain}")
  string(REGEX REPLACE "<!--[^\n]*-->\n" "" plain "${plain}")
  string(REPLACE "\n" "\r\n" plain "${plain}")
  file(WRITE "${text_file}" "${plain}")
endfunction()

# What follows the line that holds offset AT of TEXT, in OUT.
function(countloop_after_line text at out)
  string(SUBSTRING "${text}" ${at} -1 rest)
  string(FIND "${rest}" "\n" end)
  if(end EQUAL -1)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  math(EXPR end "${end} + 1")
  string(SUBSTRING "${rest}" ${end} -1 rest)
  set(${out} "${rest}" PARENT_SCOPE)
endfunction()

# The installer's finer rules are for those who have the installer, so they
# stand in the Windows README.txt alone, where README.md's Windows part has
# the mark for them.
function(countloop_windows_readme markdown rules text_file)
  file(READ "${markdown}" text)
  countloop_readme_for(windows "${text}" kept)
  set(mark "<!-- the installer's rules -->\n")
  string(FIND "${kept}" "${mark}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "README.md: its Windows part has no ${mark}")
  endif()
  file(READ "${rules}" rules_text)
  string(REPLACE "${mark}" "${rules_text}\n" kept "${kept}")
  countloop_write_plain_text("${kept}" "${text_file}")
endfunction()

# A code fence's words after its language are for the documents' check
# (HACKING.md), not for the package's readers. README.md names the native
# row's packages; each target's own README names its own instead.
function(countloop_shipped_readme markdown reader shipped)
  file(READ "${markdown}" text)
  countloop_readme_for(${reader} "${text}" kept)
  string(REGEX REPLACE "\n```([a-z]+) [^\n]*" "\n```\\1" kept "${kept}")
  if(COUNTLOOP_TARGET_FOUND)
    countloop_linux_packages(${COUNTLOOP_TARGET_CPU} ${COUNTLOOP_TARGET_NAME} ${COUNTLOOP_TARGET_RPM} own)
    countloop_target_row(preset default)
    countloop_linux_packages(${COUNTLOOP_TARGET_CPU} ${COUNTLOOP_TARGET_NAME} ${COUNTLOOP_TARGET_RPM} named)
    # The tarball's name without its ending is the folder it unpacks to,
    # which the README names too.
    list(TRANSFORM own REPLACE "\\.tar\\.gz$" "")
    list(TRANSFORM named REPLACE "\\.tar\\.gz$" "")
    foreach(name IN ZIP_LISTS named own)
      string(REPLACE "${name_0}" "${name_1}" kept "${kept}")
    endforeach()
  endif()
  file(WRITE "${shipped}" "${kept}")
endfunction()
