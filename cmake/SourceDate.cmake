# The one date that every file time in the packages takes, so that two builds
# of the same sources give the same bytes; read by cpack.

# Seconds since 1970 of the start, in UTC, of DATE, in ISO's form
# ("2026-12-22").
function(countloop_day_epoch date out)
  if(NOT date MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    message(FATAL_ERROR "countloop: \"${date}\" is not a date of the form 2026-12-22")
  endif()
  set(year ${CMAKE_MATCH_1})
  set(month ${CMAKE_MATCH_2})
  set(day ${CMAKE_MATCH_3})
  # Days since 1970 of a day in the proleptic Gregorian calendar, counting
  # years from March so that a leap day falls at a year's end.
  if(month LESS_EQUAL 2)
    math(EXPR year "${year} - 1")
    math(EXPR month "${month} + 9")
  else()
    math(EXPR month "${month} - 3")
  endif()
  math(EXPR era "${year} / 400")
  math(EXPR year_of_era "${year} - ${era} * 400")
  math(EXPR day_of_year "(153 * ${month} + 2) / 5 + ${day} - 1")
  math(EXPR day_of_era "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
  math(EXPR epoch "${days} * 86400")
  set(${out} ${epoch} PARENT_SCOPE)
endfunction()

# The date of the newest release in NEWS_FILE, as YYYY-MM-DD.
function(countloop_newest_release_date news_file out)
  file(STRINGS "${news_file}" newest REGEX "^## .* \\([0-9-]+\\)$" LIMIT_COUNT 1)
  string(REGEX REPLACE "^.*\\(([0-9-]+)\\)$" "\\1" date "${newest}")
  set(${out} "${date}" PARENT_SCOPE)
endfunction()

# Sets OUT to whether SOURCE_DIR is itself the top of a git checkout, not a
# folder inside some other repository or a tree without git.
function(countloop_is_checkout source_dir out)
  set(${out} OFF PARENT_SCOPE)
  find_program(COUNTLOOP_GIT git)
  if(NOT COUNTLOOP_GIT)
    return()
  endif()
  execute_process(COMMAND ${COUNTLOOP_GIT} rev-parse --show-toplevel WORKING_DIRECTORY "${source_dir}"
                  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed
                  ERROR_QUIET)
  if(NOT failed)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${source_dir}" source)
    if(top STREQUAL source)
      set(${out} ON PARENT_SCOPE)
    endif()
  endif()
endfunction()

# Sets OUT to the source date and ORIGIN to where it came from: an explicit
# SOURCE_DATE_EPOCH; else the last commit's time, when SOURCE_DIR is itself
# the top of a git checkout (not a folder inside some other repository);
# else the commit time that git archive wrote into packaging/commit-time;
# else the start of the day of the newest release in NEWS.md.
function(countloop_source_date source_dir out origin)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(${out} "$ENV{SOURCE_DATE_EPOCH}" PARENT_SCOPE)
    set(${origin} "SOURCE_DATE_EPOCH" PARENT_SCOPE)
    return()
  endif()

  countloop_is_checkout("${source_dir}" checkout)
  if(checkout)
    execute_process(COMMAND ${COUNTLOOP_GIT} log -1 --format=%ct WORKING_DIRECTORY "${source_dir}"
                    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE failed ERROR_QUIET)
    if(NOT failed AND commit_time MATCHES "^[0-9]+$")
      set(${out} ${commit_time} PARENT_SCOPE)
      set(${origin} "the last commit" PARENT_SCOPE)
      return()
    endif()
  endif()

  file(STRINGS "${source_dir}/packaging/commit-time" recorded LIMIT_COUNT 1)
  if(recorded MATCHES "^[0-9]+$")
    set(${out} ${recorded} PARENT_SCOPE)
    set(${origin} "packaging/commit-time" PARENT_SCOPE)
    return()
  endif()

  countloop_newest_release_date("${source_dir}/NEWS.md" date)
  countloop_day_epoch("${date}" epoch)
  set(${out} ${epoch} PARENT_SCOPE)
  set(${origin} "the newest release in NEWS.md" PARENT_SCOPE)
endfunction()
