# A position-independent program has its pointers relocated before main, one
# at a time: a static PIE does it itself, which is about a quarter of its
# run. Dropping the unused parts of the run-time leaves fewer pointers, and
# packed relative relocations (DT_RELR) make each one cheaper to apply.

include(CMakePushCheckState)
include(CheckCXXSourceRuns)

# Shortens the start of TARGET, a PIE linked with the options after RESULT;
# PROBE is a program that uses what TARGET uses of the run-time, and RESULT
# names the cached answer of whether the packed format works with them.
function(countloop_lean_start target probe result)
  target_link_options(${target} PRIVATE LINKER:--gc-sections)

  # The packed format needs a linker that writes it and a C library that reads
  # it at start, so only a program that runs tells, under the emulator when it
  # is built for another machine. A linker that cannot write it for the
  # target only warns that it ignored it, and that warning fails the probe;
  # the option itself is in the link command, which Make's output shows.
  if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    return()
  endif()
  cmake_push_check_state(RESET)
  set(CMAKE_REQUIRED_FLAGS -fPIE)
  set(CMAKE_REQUIRED_LINK_OPTIONS ${ARGN} LINKER:-z,pack-relative-relocs)
  check_cxx_source_compiles("${probe}" ${result}_QUIETLY FAIL_REGEX "-z pack-relative-relocs ignored")
  if(${result}_QUIETLY)
    check_cxx_source_runs("${probe}" ${result})
  endif()
  cmake_pop_check_state()
  if(${result})
    target_link_options(${target} PRIVATE LINKER:-z,pack-relative-relocs)
  endif()
endfunction()
