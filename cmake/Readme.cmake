# The README each package ships, put together from sections of README.md and
# the package's own text under packaging/, so that no sentence is written
# twice and README.md holds nothing that only a package's readers need.
#
# Each reader's parts, in order: "#" for README.md's top (its title and what
# the program prints), a heading for that section of README.md up to the
# next heading of any level, or a file under packaging/, whose @NAMES@ are
# filled in. "windows" is the zip's and the installer's README.txt;
# "tarball", "debian" and "rpm" the README.md of those packages; "installed"
# the one a build without a preset installs.
set(COUNTLOOP_README_windows "#" readme/windows.md "## Windows" windows/installer-rules.md
                             "## Exit status" "## Licence")
set(COUNTLOOP_README_tarball "#" readme/tarball.md "### The terminal's title" "## Exit status"
                             "## Licence")
set(COUNTLOOP_README_debian "#" readme/system-package.md "### The terminal's title"
                            "## Exit status" "## Licence")
set(COUNTLOOP_README_rpm ${COUNTLOOP_README_debian})
set(COUNTLOOP_README_installed "#" readme/installed.md "### The terminal's title" "## Exit status"
                               "## Licence")

# README.md's section under HEADING, or its top for "#", in OUT, without the
# paragraphs that link to a file of the source tree: a package's reader has
# no such file.
function(countloop_readme_section text heading out)
  if(heading STREQUAL "#")
    set(start 0)
  else()
    string(FIND "${text}" "\n${heading}\n" start)
    if(start EQUAL -1)
      message(FATAL_ERROR "README.md has no section '${heading}', which a package's README takes")
    endif()
    math(EXPR start "${start} + 1")
  endif()
  string(SUBSTRING "${text}" ${start} -1 rest)
  string(FIND "${rest}" "\n" first_line_end)
  string(SUBSTRING "${rest}" ${first_line_end} -1 body)
  set(length -1)
  foreach(level IN ITEMS "#" "##" "###" "####")
    string(FIND "${body}" "\n${level} " next)
    if(NOT next EQUAL -1 AND (length EQUAL -1 OR next LESS length))
      set(length ${next})
    endif()
  endforeach()
  if(NOT length EQUAL -1)
    math(EXPR length "${length} + ${first_line_end} + 1")
  endif()
  string(SUBSTRING "${rest}" 0 ${length} section)
  string(REGEX MATCHALL "```" fences "${section}")
  list(LENGTH fences fence_count)
  math(EXPR odd "${fence_count} % 2")
  if(odd)
    message(FATAL_ERROR "README.md: '${heading}' ends inside a code block; a line of the block "
                        "starts with #")
  endif()
  set(kept "")
  while(NOT section STREQUAL "")
    string(FIND "${section}" "\n\n" end)
    if(end EQUAL -1)
      set(paragraph "${section}")
      set(section "")
    else()
      math(EXPR end "${end} + 2")
      string(SUBSTRING "${section}" 0 ${end} paragraph)
      string(SUBSTRING "${section}" ${end} -1 section)
    endif()
    if(NOT paragraph MATCHES "\\]\\([^):]+\\)")
      string(APPEND kept "${paragraph}")
    endif()
  endwhile()
  string(STRIP "${kept}" kept)
  set(${out} "${kept}" PARENT_SCOPE)
endfunction()

# The README of READER, as Markdown, in OUT.
function(countloop_readme reader out)
  file(READ ${PROJECT_SOURCE_DIR}/README.md text)
  # The names the packages' own text fills in.
  if(COUNTLOOP_TARGET_FOUND)
    countloop_linux_packages(${COUNTLOOP_TARGET_CPU} ${COUNTLOOP_TARGET_NAME} ${COUNTLOOP_TARGET_RPM}
                             packages)
  else()
    countloop_linux_packages(${CMAKE_SYSTEM_PROCESSOR} - - packages)
  endif()
  list(GET packages 0 folder)
  string(REGEX REPLACE "\\.tar\\.gz$" "" folder "${folder}")
  set(remove_debian "sudo apt remove countloop")
  set(remove_rpm "sudo dnf remove countloop")
  set(remove "${remove_${reader}}")
  if(NOT DEFINED COUNTLOOP_README_${reader})
    message(FATAL_ERROR "no README is made for ${reader}")
  endif()
  set(made "")
  foreach(part IN LISTS COUNTLOOP_README_${reader})
    if(part MATCHES "^#")
      countloop_readme_section("${text}" "${part}" piece)
    else()
      file(READ ${PROJECT_SOURCE_DIR}/packaging/${part} piece)
      string(CONFIGURE "${piece}" piece @ONLY)
      string(STRIP "${piece}" piece)
    endif()
    string(APPEND made "${piece}\n\n")
  endforeach()
  string(STRIP "${made}" made)
  set(${out} "${made}\n" PARENT_SCOPE)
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
  string(REGEX REPLACE "<([a-z]+://[^>]*)>" "\\1" plain "${plain}")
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

# The zip's and the installer's README.txt, which carries the installer's
# rules too: those who have the installer find them where they look.
function(countloop_windows_readme text_file)
  countloop_readme(windows made)
  countloop_write_plain_text("${made}" "${text_file}")
endfunction()

# A Linux package's README.md. A code fence's words after its language are
# for the documents' check (scripts/run_docs.py), not for the readers.
function(countloop_shipped_readme reader shipped)
  countloop_readme(${reader} made)
  string(REGEX REPLACE "\n```([a-z]+) [^\n]*" "\n```\\1" made "${made}")
  file(WRITE "${shipped}" "${made}")
endfunction()
