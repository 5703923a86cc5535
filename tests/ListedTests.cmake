# Tests whose names a table's script lists, read at configure time, and a
# test that CTest has only while the environment asks for it, added as it
# runs.

# The rows that SCRIPT lists with ARGN (--list and what it needs), into
# VARIABLE, for a test each: names from the table itself, so that a row
# added there is a test here without a second list to keep in step. A
# build configures again once TABLE changes; CTest reads the tests the last
# configure made, so until then it warns, rather than run without the row.
function(countloop_rows variable table script)
  set(command ${CMAKE_COMMAND} -E env ${script_environment} ${python} ${here}/${script} ${ARGN})
  execute_process(COMMAND ${command} OUTPUT_VARIABLE rows COMMAND_ERROR_IS_FATAL ANY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table} ${script})
  string(MAKE_C_IDENTIFIER ${script} name)
  set(in_step ${CMAKE_CURRENT_BINARY_DIR}/${name}-rows-in-step.cmake)
  list(JOIN command "]==] [==[" quoted_command)
  file(WRITE ${in_step} "\
execute_process(COMMAND [==[${quoted_command}]==] OUTPUT_VARIABLE rows)
if(NOT rows STREQUAL [==[${rows}]==])
  message(WARNING \"tests/${table} has changed since this build was configured, so the tests \"
                  \"of its rows are the old ones: build first (cmake --build ${PROJECT_BINARY_DIR}), \"
                  \"which configures again\")
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${in_step})
  set(${variable} ${rows} PARENT_SCOPE)
endfunction()

# A test NAME of the command ARGN that CTest has only while the environment
# variable VARIABLE is set where it runs, with the properties of the test
# LIKE, as this file has given them, its name in them NAME.
function(countloop_test_while variable name like)
  set(properties)
  foreach(property IN ITEMS ENVIRONMENT FIXTURES_REQUIRED LABELS SKIP_RETURN_CODE TIMEOUT)
    get_test_property(${like} ${property} value)
    if(value)
      string(REPLACE "${like}" "${name}" value "${value}")
      string(APPEND properties " ${property} [==[${value}]==]")
    endif()
  endforeach()
  list(JOIN ARGN "]==] [==[" quoted_command)
  set(while ${CMAKE_CURRENT_BINARY_DIR}/${name}-while-asked.cmake)
  file(WRITE ${while} "\
if(NOT \"\$ENV{${variable}}\" STREQUAL \"\")
  add_test([==[${name}]==] [==[${quoted_command}]==])
  set_tests_properties([==[${name}]==] PROPERTIES${properties})
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${while})
endfunction()
