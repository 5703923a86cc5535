# Packs the Windows build and checks that the zip holds the program and the
# README, which is all a user needs beside a stock Windows.

execute_process(COMMAND "${CPACK}" -C "${CONFIG}" WORKING_DIRECTORY "${BUILD_DIR}" OUTPUT_VARIABLE said
                COMMAND_ERROR_IS_FATAL ANY)
file(GLOB zips "${BUILD_DIR}/countloop-*.zip")
list(LENGTH zips count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one zip, found: ${zips}\n${said}")
endif()
set(unpacked "${BUILD_DIR}/package-check")
file(REMOVE_RECURSE "${unpacked}")
file(ARCHIVE_EXTRACT INPUT "${zips}" DESTINATION "${unpacked}")
file(GLOB_RECURSE found RELATIVE "${unpacked}" "${unpacked}/*")
list(TRANSFORM found REPLACE "^[^/]+/" "")
list(SORT found)
if(NOT found STREQUAL "README.md;countloop.exe")
  message(FATAL_ERROR "the zip holds: ${found}")
endif()
