# The Windows tests run under Wine, in a prefix of the build tree's own that a
# setup fixture makes once and a cleanup fixture shuts down.

# Wine's settings are pylib/wine.py's, whose prefix_environment() gives the
# checks that make prefixes of their own the same.
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${script_environment} ${python} -m pylib.wine
                OUTPUT_VARIABLE wine_settings OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" wine_settings "${wine_settings}")
set(wine_environment WINEPREFIX=${CMAKE_CURRENT_BINARY_DIR}/wine-prefix ${wine_settings})

add_test(NAME wine.start COMMAND ${python} ${here}/wine.py start
                                 ${CMAKE_CURRENT_BINARY_DIR}/wine-session.log)
add_test(NAME wine.stop COMMAND ${python} ${here}/wine.py stop)
# Making a prefix takes a while on a cold machine; that is not a failure.
set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine TIMEOUT 600)
set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine)

# Every test of the folder, whatever its name, runs in that session.
function(countloop_join_wine_session)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT ${wine_environment})
    if(NOT test MATCHES "^wine\\.")
      set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED wine)
    endif()
  endforeach()
endfunction()
