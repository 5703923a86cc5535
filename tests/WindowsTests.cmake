# The Windows build's tests, each run in the Wine session that
# WineSession.cmake joins them to: the programs' linking and resources,
# README.txt, the zip, the installer and its helper, the manifests,
# signing, the pages, and the program with and without a console window.

# Each program's linking and resources; the installer's and the
# uninstaller's resources are installer.resources' and the rows' to check.
foreach(program IN ITEMS countloop countloop-user-path)
  string(REGEX REPLACE "^countloop-" "" name ${program})
  add_test(NAME pe.${name} COMMAND ${python} ${here}/pe.py --objdump ${CMAKE_OBJDUMP} --name ${name}
                                   --version ${PROJECT_VERSION} "--copyright=${COUNTLOOP_COPYRIGHT}"
                                   "--company=${COUNTLOOP_COPYRIGHT_HOLDER}" --icon ${COUNTLOOP_ICON}
                                   --stripped ${stripped} $<TARGET_FILE:${program}>)
endforeach()
add_test(NAME readme-txt.build COMMAND ${python} ${here}/readme-txt.py
                                       ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_VERSION})
add_test(NAME wine-trace.kernel32 COMMAND ${python} ${here}/wine-trace.py
                                          ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:countloop>)
add_test(NAME package.zip COMMAND ${python} ${here}/package.py zip ${CMAKE_CPACK_COMMAND}
                                  ${PROJECT_BINARY_DIR} ${CMAKE_CROSSCOMPILING_EMULATOR})
include(InstallerTests.cmake)
# The winget and Scoop manifests, made with a test release URL.
add_test(NAME manifests.release-url COMMAND ${python} ${here}/manifests.py ${CMAKE_CPACK_COMMAND}
                                             ${PROJECT_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR}/manifests-prefix)
# Each of these is longer than the longest of its own steps' limits, 600 s
# for a Wine command, so that a step that hangs is named by the test.
set_tests_properties(manifests.release-url PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 660)
# A release signed with a throwaway certificate, and rebuilt from its
# published signatures.
add_test(NAME signing.throwaway-certificate
         COMMAND ${python} ${here}/signing.py ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR}
                 ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/signing-prefix)
set_tests_properties(signing.throwaway-certificate PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 660
                                                              PROCESSORS ${build_jobs}
                                                              ENVIRONMENT CMAKE_BUILD_PARALLEL_LEVEL=${build_jobs})
# The signing time against the certificate's validity, with and without
# a timestamp.
add_test(NAME signing.time COMMAND ${python} ${here}/signing-time.py ${CMAKE_CPACK_COMMAND}
                                   ${PROJECT_BINARY_DIR})
set_tests_properties(signing.time PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)

include(HelperTests.cmake)

# The installer's and the uninstaller's pages, clicked through as a person
# would, on an X server of the test's own.
add_executable(ui_driver ui_driver.cpp)
target_link_options(ui_driver PRIVATE -municode -static)
foreach(walk IN ITEMS click-through refused-folders)
  add_test(NAME pages.${walk} COMMAND ${python} ${here}/pages.py ${walk} ${CMAKE_CPACK_COMMAND}
                                      ${PROJECT_BINARY_DIR} $<TARGET_FILE:ui_driver>
                                      ${CMAKE_CURRENT_BINARY_DIR}/pages)
  set_tests_properties(pages.${walk} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
endforeach()

# The caption in Wine's console window on an X server of the test's own,
# and the program run with no console window at all.
add_test(NAME window.wine-console COMMAND ${python} ${here}/window.py wine-console
                                          $<TARGET_FILE:countloop>
                                          ${CMAKE_CURRENT_BINARY_DIR}/window-wine-console.png)
# Longer than its own waits: 30 s each for the X server, the program and
# its window, and 5 s for the title.
set_tests_properties(window.wine-console PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180)
add_executable(no_console_launcher no_console_launcher.cpp)
target_link_options(no_console_launcher PRIVATE -static)
foreach(mode IN ITEMS detached no-window)
  add_test(NAME console.${mode}
           COMMAND ${python} ${here}/console.py ${mode}
                   -- ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:no_console_launcher> $<TARGET_FILE:countloop>)
endforeach()
