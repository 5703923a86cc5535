# A static PIE relocates itself before main, one pointer at a time, and most
# of its start-up goes there. Dropping the unused parts of the run-time leaves
# fewer pointers, and packed relative relocations (DT_RELR) make each one
# cheaper to apply.

include(CheckCXXSourceRuns)

target_link_options(countloop PRIVATE LINKER:--gc-sections)

# The packed format needs a linker that writes it and a C library that reads
# it at start, so only a program that runs tells.
if(NOT CMAKE_CROSSCOMPILING)
  set(CMAKE_REQUIRED_FLAGS -fPIE)
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie LINKER:-z,pack-relative-relocs)
  check_cxx_source_runs("${countloop_probe}" COUNTLOOP_CAN_PACK_RELOCATIONS)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(COUNTLOOP_CAN_PACK_RELOCATIONS)
    target_link_options(countloop PRIVATE LINKER:-z,pack-relative-relocs)
  endif()
endif()
