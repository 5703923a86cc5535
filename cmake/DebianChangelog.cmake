# The packages' changelogs and the Debian package's copyright file, made from
# NEWS.md and LICENSE so that each fact has one source.

include(${CMAKE_CURRENT_LIST_DIR}/SourceDate.cmake)

# Sets COUNTLOOP_COPYRIGHT to LICENSE_FILE's copyright line, and
# COUNTLOOP_COPYRIGHT_YEARS and COUNTLOOP_COPYRIGHT_HOLDER to its parts.
macro(countloop_read_copyright license_file)
  file(STRINGS "${license_file}" COUNTLOOP_COPYRIGHT REGEX "^Copyright \\(c\\) " LIMIT_COUNT 1)
  if(NOT COUNTLOOP_COPYRIGHT MATCHES "^Copyright \\(c\\) ([0-9][0-9, -]*[0-9]) (.+)$")
    message(FATAL_ERROR "LICENSE: no line \"Copyright (c) YEARS HOLDER\"")
  endif()
  set(COUNTLOOP_COPYRIGHT_YEARS "${CMAKE_MATCH_1}")
  set(COUNTLOOP_COPYRIGHT_HOLDER "${CMAKE_MATCH_2}")
endmacro()

# The longest line NEWS.md may have: its items go into the Debian changelog
# two columns further in, where lintian allows 80
# (debian-changelog-line-too-long).
set(COUNTLOOP_NEWS_COLUMNS 78)

# Stops the configure where a line of NEWS_FILE has more characters than
# COUNTLOOP_NEWS_COLUMNS, naming it.
function(countloop_check_news_lines news_file)
  file(READ "${news_file}" news)
  # Counted as characters: UTF-8's continuation bytes, 0x80 to 0xBF, are
  # left out; and ";", "[" and "]", which would split or join the list of
  # lines, are counted as any other.
  string(ASCII 128 first)
  string(ASCII 191 last)
  string(REGEX REPLACE "[${first}-${last}]" "" news "${news}")
  string(REGEX REPLACE "[][;\\]" "x" news "${news}")
  string(REPLACE "\n" ";" lines "${news}")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    string(LENGTH "${line}" length)
    if(length GREATER COUNTLOOP_NEWS_COLUMNS)
      message(FATAL_ERROR "${news_file}:${number}: ${length} characters, more than ${COUNTLOOP_NEWS_COLUMNS}: "
                          "the Debian changelog takes its items two columns further in, where lintian "
                          "allows 80 (debian-changelog-line-too-long)")
    endif()
  endforeach()
endfunction()

# Writes OUT_FILE, an entry for each "## VERSION (DATE)" section of NEWS_FILE,
# signed by MAINTAINER at the start of that day, UTC: in Debian's form for
# STYLE debian, or for STYLE rpm in the form of an RPM's %changelog. A
# RELEASE, the package's own revision, follows each version; a Debian
# changelog for a package with no revision of its own gives "".
function(countloop_changelog style news_file package maintainer release out_file)
  countloop_check_news_lines("${news_file}")
  file(READ "${news_file}" rest)
  set(changelog "")
  set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
  set(revision "")
  if(NOT release STREQUAL "")
    set(revision "-${release}")
  endif()
  while(TRUE)
    string(FIND "${rest}" "\n## " start)
    if(start EQUAL -1)
      break()
    endif()
    math(EXPR start "${start} + 4")
    string(SUBSTRING "${rest}" ${start} -1 rest)
    string(FIND "${rest}" "\n## " end)
    string(SUBSTRING "${rest}" 0 ${end} section)
    if(NOT section MATCHES "^([^ \n]+) \\(([0-9-]+)\\)\n\n(.*)$")
      message(FATAL_ERROR "NEWS.md: a release's heading is not \"## VERSION (YYYY-MM-DD)\"")
    endif()
    set(version "${CMAKE_MATCH_1}")
    set(date "${CMAKE_MATCH_2}")
    string(STRIP "${CMAKE_MATCH_3}" items)
    countloop_day_epoch("${date}" epoch)
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
    if(style STREQUAL "rpm")
      # Markdown's "- " items and their two-space continuations are what an
      # RPM's %changelog takes too.
      string(TIMESTAMP signed "%a %b %d %Y" UTC)
      string(APPEND changelog "* ${signed} ${maintainer} - ${version}${revision}\n${items}\n\n")
      continue()
    endif()
    # In Debian's "  * " and four spaces.
    string(REGEX REPLACE "(^|\n)- " "\\1  * " items "${items}")
    string(REGEX REPLACE "\n  ([^ *])" "\n    \\1" items "${items}")
    string(TIMESTAMP signed "%a, %d %b %Y %H:%M:%S +0000" UTC)
    if(NOT changelog STREQUAL "")
      string(APPEND changelog "\n")
    endif()
    string(APPEND changelog "${package} (${version}${revision}) unstable; urgency=medium\n\n${items}\n\n"
                            " -- ${maintainer}  ${signed}\n")
  endwhile()
  set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
  if(changelog STREQUAL "")
    message(FATAL_ERROR "NEWS.md: no release in it")
  endif()
  file(WRITE "${out_file}" "${changelog}")
endfunction()

# Debian's machine-readable copyright file, with the licence's text from
# LICENSE_FILE, whose first paragraph names the licence and the second the
# holder.
function(countloop_debian_copyright license_file out_file)
  file(READ "${license_file}" licence)
  string(REGEX REPLACE "^[^\n]*\n\n[^\n]*\n\n" "" terms "${licence}")
  string(STRIP "${terms}" terms)
  string(REPLACE "\n\n" "\n.\n" terms "${terms}")
  string(REPLACE "\n" "\n " terms "${terms}")
  file(WRITE "${out_file}" "\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: countloop
Source: ${PROJECT_HOMEPAGE_URL}

Files: *
Copyright: ${COUNTLOOP_COPYRIGHT_YEARS} ${COUNTLOOP_COPYRIGHT_HOLDER}
License: Expat

License: Expat
 ${terms}
")
endfunction()
