# A countloop that runs with nothing beside it: the C and C++ run-time linked
# in, as a position-independent executable so that ASLR still applies.

option(COUNTLOOP_STATIC "Link the C and C++ run-time statically where the toolchain can" ON)

include(CheckCXXSourceCompiles)

if(COUNTLOOP_STATIC)
  # Static glibc is a separate package on many systems; only a test link tells.
  set(CMAKE_REQUIRED_FLAGS -fPIE)
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
  check_cxx_source_compiles("#include <iostream>\nint main() { std::cout << 1 << std::endl; }"
                            COUNTLOOP_CAN_LINK_STATIC_PIE)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(NOT COUNTLOOP_CAN_LINK_STATIC_PIE)
    message(STATUS "countloop: static run-time not available here; linking it dynamically")
  endif()
endif()

if(COUNTLOOP_STATIC AND COUNTLOOP_CAN_LINK_STATIC_PIE)
  set(COUNTLOOP_LINKED_STATICALLY ON)
  target_compile_options(countloop PRIVATE -fPIE)
  target_link_options(countloop PRIVATE -static-pie)
else()
  set(COUNTLOOP_LINKED_STATICALLY OFF)
  include(CheckPIESupported)
  check_pie_supported()
  set_target_properties(countloop PROPERTIES POSITION_INDEPENDENT_CODE ON)
endif()
