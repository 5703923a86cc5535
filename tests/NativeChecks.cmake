# What never touches the program's machine, run once, in the native build:
# the README's routes, the documents, the format, the hardening, the
# version bump, the installer's transaction and command lines on stores in
# memory, the benchmark's checks and the package a distribution installs.

# The README's commands where there is no Ninja, and its Python minimum.
add_test(NAME make-route.readme COMMAND ${python} ${here}/make-route.py ${PROJECT_SOURCE_DIR}
                                        $<BOOL:${CMAKE_COMPILE_WARNING_AS_ERROR}>)
add_test(NAME python-minimum.configure COMMAND ${python} ${here}/python-minimum.py ${PROJECT_SOURCE_DIR}
                                              ${COUNTLOOP_PYTHON_MINIMUM} ${CMAKE_GENERATOR})
# Longer than the tests' own limits on their steps: the configure and the
# build of the Make route (300 s and 600 s) and the Ninja route's (600 s),
# and two configures (300 s each).
set_tests_properties(make-route.readme python-minimum.configure PROPERTIES SKIP_RETURN_CODE 77)
set_tests_properties(make-route.readme PROPERTIES TIMEOUT 1560)
set_tests_properties(python-minimum.configure PROPERTIES TIMEOUT 660)
# The builds they make take this one's compiler and flags, as a
# distribution's build gives them.
set(caller_build "CXX=${CMAKE_CXX_COMPILER}" "CXXFLAGS=${CMAKE_CXX_FLAGS}" "LDFLAGS=${CMAKE_EXE_LINKER_FLAGS}")
set_tests_properties(python-minimum.configure PROPERTIES ENVIRONMENT "${caller_build}")
set_tests_properties(make-route.readme PROPERTIES PROCESSORS ${build_jobs}
                                                  ENVIRONMENT "CMAKE_BUILD_PARALLEL_LEVEL=${build_jobs};${caller_build}")
# HACKING.md's layout against what git tracks, which only a checkout has.
if(EXISTS ${PROJECT_SOURCE_DIR}/.git)
  add_test(NAME hacking-layout.git-ls-files COMMAND ${python} ${here}/hacking-layout.py
                                                    ${PROJECT_SOURCE_DIR})
  set_tests_properties(hacking-layout.git-ls-files PROPERTIES SKIP_RETURN_CODE 77)
endif()
# The format check on files made to fail it.
add_test(NAME check-format.misformatted COMMAND ${python} ${here}/check-format.py)
set_tests_properties(check-format.misformatted PROPERTIES SKIP_RETURN_CODE 77)
# The distributions' builds' reading of a compile's fortify level, against
# the compiler's own.
add_test(NAME fortify-levels.gcc COMMAND ${python} ${here}/fortify-levels.py)
set_tests_properties(fortify-levels.gcc PROPERTIES SKIP_RETURN_CODE 77)
# The hardening, with each kind of linker flag a caller may give.
if(NOT WIN32)
  add_test(NAME hardening.linker-flags COMMAND ${python} ${here}/hardening.py ${CMAKE_COMMAND}
                                                ${CMAKE_GENERATOR} ${PROJECT_SOURCE_DIR})
  set_tests_properties(hardening.linker-flags PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600
                                                         PROCESSORS ${build_jobs})
endif()
# The distributions' packaging describes the package as the build does;
# the source release leaves that packaging out.
if(EXISTS ${here}/distros)
  add_test(NAME description.fixtures COMMAND ${python} ${here}/description.py ${PROJECT_SOURCE_DIR})
endif()
# A version bump, in a copy of the tracked files, built there.
if(EXISTS ${PROJECT_SOURCE_DIR}/.git)
  add_test(NAME bump-version.copy COMMAND ${python} ${here}/bump-version.py ${PROJECT_SOURCE_DIR})
  set_tests_properties(bump-version.copy PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 960
                                                    PROCESSORS ${build_jobs}
                                                    ENVIRONMENT CMAKE_BUILD_PARALLEL_LEVEL=${build_jobs})
endif()
# Which targets link static-pie, as their toolchains' C libraries decide.
add_test(NAME link-column.rcrt1 COMMAND ${python} ${here}/link-column.py)
set_tests_properties(link-column.rcrt1 PROPERTIES SKIP_RETURN_CODE 77)
# The documents' check on documents made to fail it, under Wine for cmd.
add_test(NAME check-docs.failing-documents COMMAND ${python} ${here}/check-docs.py)
# Longer than its own limit on the check's run, 600 s.
set_tests_properties(check-docs.failing-documents PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 660)
# What each row of cmake/targets.txt needs beside it.
add_test(NAME targets.presets-and-benchmark COMMAND ${python} ${here}/targets.py ${PROJECT_SOURCE_DIR})
# NEWS.md's line limit, which the Debian changelog made from it sets.
add_test(NAME changelog.news-line-limit COMMAND ${python} ${here}/changelog.py ${PROJECT_SOURCE_DIR})
add_test(NAME need-checkout.scripts COMMAND ${python} ${here}/need-checkout.py ${PROJECT_SOURCE_DIR})
# Longer than its own limits, 60 s for each of the three scripts.
set_tests_properties(need-checkout.scripts PROPERTIES TIMEOUT 240)
# The installer's transaction, journal and recovery, killed at every step
# and in seeded sequences, on stores in memory: natively, where thousands
# of runs take a second, rather than under Wine.
if(NOT WIN32)
  add_executable(install_recovery_driver install_recovery_driver.cpp
                                         ${PROJECT_SOURCE_DIR}/packaging/windows/install_transaction.cpp
                                         ${PROJECT_SOURCE_DIR}/packaging/windows/install_journal.cpp
                                         ${PROJECT_SOURCE_DIR}/packaging/windows/install_record.cpp
                                         ${PROJECT_SOURCE_DIR}/packaging/windows/install_leftovers.cpp
                                         ${PROJECT_SOURCE_DIR}/packaging/windows/install_files.cpp
                                         ${PROJECT_SOURCE_DIR}/packaging/windows/sha256.cpp)
  target_include_directories(install_recovery_driver PRIVATE ${PROJECT_SOURCE_DIR})
  add_test(NAME install-recovery.killed COMMAND ${python} ${here}/install-recovery.py
                                                ${PROJECT_SOURCE_DIR} $<TARGET_FILE:install_recovery_driver>)
  # Its two seeds run at once, each about a minute in a sanitized debug
  # build; a loaded machine gets room.
  set_tests_properties(install-recovery.killed PROPERTIES PROCESSORS 2 TIMEOUT 600)
endif()
# The helper's readings of the installer's command line and of its own,
# and where an uninstaller runs, natively: tables, and lines made from a
# fixed seed.
if(NOT WIN32)
  add_executable(setup_command_driver setup_command_driver.cpp
                                      ${PROJECT_SOURCE_DIR}/packaging/windows/setup_command.cpp
                                      ${PROJECT_SOURCE_DIR}/packaging/windows/helper_arguments.cpp
                                      ${PROJECT_SOURCE_DIR}/packaging/windows/uninstaller_place.cpp)
  target_include_directories(setup_command_driver PRIVATE ${PROJECT_SOURCE_DIR})
  add_test(NAME setup-command.table COMMAND ${python} ${here}/setup-command.py table
                                            $<TARGET_FILE:setup_command_driver>)
  add_test(NAME setup-command.seeded COMMAND ${python} ${here}/setup-command.py seeded 40 20000
                                             $<TARGET_FILE:setup_command_driver>)
endif()
# The benchmark's checks of its floors, its counters and its programs' output.
if(NOT WIN32)
  add_test(NAME benchmark.checks COMMAND ${python} ${here}/benchmark.py)
  set_tests_properties(benchmark.checks PROPERTIES SKIP_RETURN_CODE 77)
endif()
# The driver's own failures fail their test, and never hang it.
add_test(NAME harness.missing-program COMMAND ${python} ${here}/harness.py ${platform})
# Longer than its own limit, 60 s for each of its three cases.
set_tests_properties(harness.missing-program PROPERTIES TIMEOUT 240)
add_test(NAME install-packages.no-root COMMAND bash ${here}/install-packages.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(install-packages.no-root PROPERTIES SKIP_RETURN_CODE 77)
# What a distribution's build installs; a static build installs the
# tarball's files, which package.tarball checks.
if(NOT COUNTLOOP_STATIC)
  add_test(NAME package.install COMMAND ${python} ${here}/package.py install ${CMAKE_CPACK_COMMAND}
                                        ${PROJECT_BINARY_DIR})
endif()
