# Installs into a scratch prefix and checks that the program and its manual
# land where users look for them.

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" --config "${CONFIG}"
                COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
foreach(file IN ITEMS bin/countloop share/man/man1/countloop.1)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "install did not put ${file} in place")
  endif()
endforeach()
