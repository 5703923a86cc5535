# Installs into the test's scratch folder and checks that the program, its
# manual and its documents land where users look for them, and that nothing
# of the Debian package's comes along. The folder goes when the check ends,
# unless COUNTLOOP_KEEP_SCRATCH is 1.

set(PREFIX "$ENV{COUNTLOOP_SCRATCH}")
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" --config "${CONFIG}"
                COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
file(GLOB_RECURSE installed RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT installed)
if("$ENV{COUNTLOOP_KEEP_SCRATCH}" STREQUAL "1")
  message(STATUS "kept ${PREFIX}")
else()
  file(REMOVE_RECURSE "${PREFIX}")
endif()
set(expected bin/countloop share/doc/countloop/LICENSE share/doc/countloop/NEWS.md
             share/doc/countloop/README.md share/man/man1/countloop.1)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "install put in place: ${installed}\nexpected: ${expected}")
endif()
