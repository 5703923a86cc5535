# The source release built by Debian's, Fedora's and Arch's own rules,
# and the checks that build it as the distributions do: the hidden tools'
# labels, and the builds made to fail the distributions' check.

# The source release built by three distributions' own rules, with the
# packaging kept in tests/distros, which the release leaves out. They
# build the release, not this tree, so one build of a checkout runs them.
option(COUNTLOOP_DISTRO_TESTS "Build the source release as Debian, Fedora and Arch do, as tests" ON)
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT CMAKE_CROSSCOMPILING AND COUNTLOOP_DISTRO_TESTS
   AND EXISTS ${here}/distros)
  # The native build in an i386 root on an amd64 kernel costs CI a minute
  # more on two cores than it can spare; it is there to be asked for.
  option(COUNTLOOP_DISTRO_I386_TEST "Also build the source release natively in a Debian root of i386's packages"
         OFF)
  set(distro_kinds fixtures debian debian-cross fedora arch)
  if(COUNTLOOP_DISTRO_I386_TEST)
    list(APPEND distro_kinds debian-i386)
  endif()
  foreach(kind IN LISTS distro_kinds ITEMS debian-root remove-debian-root)
    add_test(NAME distro.${kind} COMMAND ${python} ${here}/distro.py ${kind} ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND}
                                         ${PROJECT_BINARY_DIR} "${COUNTLOOP_CONTACT}")
    set_tests_properties(distro.${kind} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 1800 LABELS distro
                                                   PROCESSORS ${build_jobs}
                                                   ENVIRONMENT CMAKE_BUILD_PARALLEL_LEVEL=${build_jobs})
  endforeach()
  # debian and debian-cross build in one root of this machine's packages,
  # made once before both and removed after, rather than one each.
  set_property(TEST distro.debian-root distro.debian distro.debian-cross distro.remove-debian-root APPEND
               PROPERTY ENVIRONMENT COUNTLOOP_DEBIAN_ROOT=${CMAKE_CURRENT_BINARY_DIR}/debian-root/bookworm.tar)
  set_tests_properties(distro.debian-root PROPERTIES FIXTURES_SETUP debian-root PROCESSORS 1)
  set_tests_properties(distro.debian distro.debian-cross PROPERTIES FIXTURES_REQUIRED debian-root)
  set_tests_properties(distro.remove-debian-root PROPERTIES FIXTURES_CLEANUP debian-root PROCESSORS 1)
  # The labels below, on a build of its own configured as this one.
  add_test(NAME labels.hidden-tools
           COMMAND ${python} ${here}/labels.py ${PROJECT_SOURCE_DIR} ${CMAKE_COMMAND} ${CMAKE_CTEST_COMMAND}
                   ${CMAKE_GENERATOR} -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
                   -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER} -DCOUNTLOOP_STATIC=${COUNTLOOP_STATIC})
  set_tests_properties(labels.hidden-tools PROPERTIES TIMEOUT 900 PROCESSORS 4)
  # The check of the builds distributions make, which builds a clone of
  # the last commit, and builds made to fail it: three runs of the check at
  # once, of a job each.
  if(EXISTS ${PROJECT_SOURCE_DIR}/.git)
    foreach(case IN ITEMS checkout slips)
      add_test(NAME check-distribution-builds.${case}
               COMMAND ${python} ${here}/check-distribution-builds.py ${case})
      # Longer than its own limits on the script's runs: 1800 s on this
      # checkout, 900 s for the slips.
      set_tests_properties(check-distribution-builds.${case} PROPERTIES SKIP_RETURN_CODE 77 LABELS distro
                                                                       TIMEOUT 1860)
    endforeach()
    # Its eight builds and their suites, the most work of any test, in two
    # rounds of four at once where there are four processors: in four
    # rounds of two it alone set the end of the default preset's ctest -j.
    set_tests_properties(check-distribution-builds.checkout PROPERTIES PROCESSORS 4 ENVIRONMENT
                                                                      CMAKE_BUILD_PARALLEL_LEVEL=4)
    set_tests_properties(check-distribution-builds.slips PROPERTIES PROCESSORS 3 ENVIRONMENT
                                                                   CMAKE_BUILD_PARALLEL_LEVEL=1)
  endif()
endif()
