# The caption the program sets, read once from main.cpp. Run as a script,
#
#     cmake -DFACTS=FILE -P cmake/Caption.cmake
#
# it writes FILE, a facts file that holds the caption alone, for checks of
# an installed program where nothing is built (the Debian package's
# autopkgtest).

# The caption main.cpp in SOURCE_DIR sets, in OUT.
function(countloop_read_caption source_dir out)
  file(STRINGS ${source_dir}/main.cpp call REGEX "SetConsoleTitleA\\(\"[^\"\\\\]*\"\\)")
  if(NOT call MATCHES "SetConsoleTitleA\\(\"([^\"\\\\]*)\"\\)")
    message(FATAL_ERROR "main.cpp: no SetConsoleTitleA(\"...\") call")
  endif()
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT FACTS)
    message(FATAL_ERROR "usage: cmake -DFACTS=FILE -P cmake/Caption.cmake")
  endif()
  countloop_read_caption(${CMAKE_CURRENT_LIST_DIR}/.. caption)
  # The caption holds no quote or backslash, which the pattern leaves out.
  file(WRITE ${FACTS} "{\n  \"caption\": \"${caption}\"\n}\n")
endif()
