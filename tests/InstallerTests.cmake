# The installer's rows under Wine, each in a prefix of its own, with the
# fixture they share; installers started together; and the stopping helper
# the rows' killed installers run.

# The installer's rows, a test each in a prefix of its own, since each
# changes the user's PATH and registry. installer.prepare makes what they
# share once, the release and the prefix theirs are copied from, and
# installer.clean-up removes it; installer.resources checks the
# installer's own manifest and resources.
set(installer_folder ${CMAKE_CURRENT_BINARY_DIR}/installer-rows)
countloop_rows(installer_rows testlib/installer_rows.py installer.py --list)
add_test(NAME installer.prepare COMMAND ${python} ${here}/installer.py prepare ${installer_folder}
                                        ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR})
add_test(NAME installer.clean-up COMMAND ${python} ${here}/installer.py clean-up ${installer_folder})
add_test(NAME installer.resources COMMAND ${python} ${here}/installer.py resources ${installer_folder})
foreach(row IN LISTS installer_rows)
  add_test(NAME installer.${row} COMMAND ${python} ${here}/installer.py row ${row} ${installer_folder})
endforeach()
list(TRANSFORM installer_rows PREPEND installer. OUTPUT_VARIABLE installer_tests)
# Longer than its own limit on a Wine command, 600 s, which making the
# template prefix is, beside cpack's and makensis' runs.
set_tests_properties(installer.prepare PROPERTIES FIXTURES_SETUP installer SKIP_RETURN_CODE 77
                                                  TIMEOUT 900)
set_tests_properties(installer.clean-up PROPERTIES FIXTURES_CLEANUP installer)
set_tests_properties(installer.resources ${installer_tests} PROPERTIES FIXTURES_REQUIRED installer
                                                                     SKIP_RETURN_CODE 77)
# Longer than its own limit on a Wine command, 600 s, and than the longest
# row, a sequence, takes on two cores.
set_tests_properties(${installer_tests} PROPERTIES TIMEOUT 900)
# Installers started together, each of which must make its plugins'
# folder as the installer does.
add_test(NAME installer.plugins-folder COMMAND ${python} ${here}/plugins-folder.py
                                               ${PROJECT_BINARY_DIR}/makensis-in-folder
                                               ${PROJECT_SOURCE_DIR}/packaging/windows/plugins_folder.nsh
                                               ${CMAKE_CURRENT_BINARY_DIR}/plugins-folder)
set_tests_properties(installer.plugins-folder PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
# The helper, stopped at the change the test asks for, for an installer of
# the test's own that is killed there; never shipped.
add_executable(user-path-stopping ${PROJECT_SOURCE_DIR}/packaging/windows/user_path.cpp)
target_compile_definitions(user-path-stopping PRIVATE COUNTLOOP_STOPPING_HELPER)
target_include_directories(user-path-stopping PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(user-path-stopping PRIVATE countloop-path-edit)
target_link_options(user-path-stopping PRIVATE -municode -static)
