# A countloop that runs with nothing beside it.

option(COUNTLOOP_STATIC "Link the C and C++ run-time statically where the toolchain can" ON)

if(WIN32)
  # libstdc++ and libgcc go into the executable; msvcrt.dll and KERNEL32.dll
  # come with every Windows and stay imports.
  set(COUNTLOOP_LINKED_STATICALLY ${COUNTLOOP_STATIC})
  if(COUNTLOOP_STATIC)
    target_link_options(countloop PRIVATE -static)
  endif()
  return()
endif()

# Elsewhere the C and C++ run-time are linked in as a position-independent
# executable, so that ASLR still applies.

# What the probes below build: enough to pull in the C++ streams.
set(countloop_probe "#include <iostream>\nint main() { std::cout << 1 << std::endl; }")

if(COUNTLOOP_STATIC)
  # Static glibc is a separate package on many systems; only a test link tells.
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS -fPIE)
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
  check_cxx_source_compiles("${countloop_probe}" COUNTLOOP_CAN_LINK_STATIC_PIE)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(NOT COUNTLOOP_CAN_LINK_STATIC_PIE)
    message(STATUS "countloop: no static C and C++ run-time here; linking them dynamically")
  endif()
endif()

if(COUNTLOOP_STATIC AND COUNTLOOP_CAN_LINK_STATIC_PIE)
  set(COUNTLOOP_LINKED_STATICALLY ON)
  target_compile_options(countloop PRIVATE -fPIE)
  target_link_options(countloop PRIVATE -static-pie)
  include(cmake/LeanStart.cmake)
else()
  set(COUNTLOOP_LINKED_STATICALLY OFF)
  include(CheckPIESupported)
  check_pie_supported()
  set_target_properties(countloop PROPERTIES POSITION_INDEPENDENT_CODE ON)
endif()
