# A static PIE relocates itself before main, one pointer at a time, which is
# about a quarter of its run. Dropping the unused parts of the run-time leaves
# fewer pointers, and packed relative relocations (DT_RELR) make each one
# cheaper to apply.

include(CMakePushCheckState)
include(CheckCXXSourceRuns)

# Shortens the start of TARGET, a static PIE; PROBE is a program that uses
# what TARGET uses of the run-time.
function(countloop_lean_start target probe)
  target_link_options(${target} PRIVATE LINKER:--gc-sections)

  # The packed format needs a linker that writes it and a C library that reads
  # it at start, so only a program that runs tells.
  if(CMAKE_CROSSCOMPILING)
    return()
  endif()
  cmake_push_check_state(RESET)
  set(CMAKE_REQUIRED_FLAGS -fPIE)
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie LINKER:-z,pack-relative-relocs)
  check_cxx_source_runs("${probe}" COUNTLOOP_CAN_PACK_RELOCATIONS)
  cmake_pop_check_state()
  if(COUNTLOOP_CAN_PACK_RELOCATIONS)
    target_link_options(${target} PRIVATE LINKER:-z,pack-relative-relocs)
  endif()
endfunction()
