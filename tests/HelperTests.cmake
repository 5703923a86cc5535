# The installer's helper under Wine: its edits of PATH, from tables and
# from a seed, and its file transaction, on files in memory that fail where
# told and through the helper itself.

# The helper's edits of PATH, apart from the registry, under Wine, where
# the text is UTF-16 and letter case is the system's.
add_executable(path_edit_driver path_edit_driver.cpp)
target_link_libraries(path_edit_driver PRIVATE countloop-path-edit)
target_include_directories(path_edit_driver PRIVATE ${PROJECT_SOURCE_DIR})
target_link_options(path_edit_driver PRIVATE -static)
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${script_environment} ${python} ${here}/path.py --list
                OUTPUT_VARIABLE path_cases COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS path.py)
foreach(case IN LISTS path_cases)
  add_test(NAME path.${case} COMMAND ${python} ${here}/path.py --case ${case} --
                                     ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:path_edit_driver>)
  # Longer than the driver's own limit of 600 s a run.
  set_tests_properties(path.${case} PROPERTIES LABELS path TIMEOUT 660)
endforeach()
# The same edits on values and folder names made from a fixed seed.
add_test(NAME path-properties.seeded COMMAND ${python} ${here}/path-properties.py 25 3000 --
                                            ${CMAKE_CROSSCOMPILING_EMULATOR}
                                            $<TARGET_FILE:path_edit_driver>)
set_tests_properties(path-properties.seeded PROPERTIES LABELS path TIMEOUT 660)

# The helper's file transaction on files in memory that fail where told,
# and once through the helper itself in a prefix of its own.
add_executable(install_files_driver install_files_driver.cpp)
target_link_libraries(install_files_driver PRIVATE countloop-path-edit)
target_include_directories(install_files_driver PRIVATE ${PROJECT_SOURCE_DIR})
target_link_options(install_files_driver PRIVATE -static)
add_executable(lock_probe lock_probe.cpp)
target_link_options(lock_probe PRIVATE -municode -static)
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${script_environment} ${python} ${here}/install-files.py --list
                OUTPUT_VARIABLE install_files_cases COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS install-files.py)
foreach(case IN LISTS install_files_cases)
  add_test(NAME install-files.${case}
           COMMAND ${python} ${here}/install-files.py --case ${case} --source ${PROJECT_SOURCE_DIR}
                   --helper $<TARGET_FILE:countloop-user-path> --lock-probe $<TARGET_FILE:lock_probe> --
                   ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:install_files_driver>)
  set_tests_properties(install-files.${case} PROPERTIES LABELS install-files TIMEOUT 600)
endforeach()
