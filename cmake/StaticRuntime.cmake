# Whether the C and C++ run-time go into the program, so that it runs with
# nothing beside it, as the tarball's does (ON, which the presets ask for),
# or come from the system, as a distribution builds it (OFF, the default).
# Or only the C++ one, for a program whose C library the system updates.

include(CMakePushCheckState)
include(CheckCXXSourceCompiles)
include(CheckPIESupported)
include(cmake/LeanStart.cmake)

# What the probes build: enough to pull in the C++ streams.
macro(countloop_probe variable)
  set(${variable} "#include <iostream>\nint main() { std::cout << 1 << std::endl; }")
endmacro()

# Links TARGET's run-time statically if STATIC, and says how in
# COUNTLOOP_RUNTIME_LINK: static-pie, static or dynamic. A position-
# independent executable unless the toolchain cannot link a static one, so
# that ASLR applies to it too. A static build that cannot be made fails the
# configure rather than quietly coming out dynamic.
function(countloop_link_runtime target static)
  if(WIN32)
    # libstdc++ and libgcc go into the executable; msvcrt.dll and KERNEL32.dll
    # come with every Windows and stay imports.
    if(static)
      target_link_options(${target} PRIVATE -static)
    endif()
    return()
  endif()

  countloop_probe(probe)

  # A target of cmake/targets.txt links as its row says; any other system the
  # first way its toolchain can. Static glibc is a separate package on many
  # systems, and its start files for a static PIE are missing on some
  # architectures, so only a test link tells.
  if(COUNTLOOP_TARGET_FOUND)
    set(ways ${COUNTLOOP_TARGET_LINK})
  else()
    set(ways static-pie static)
  endif()
  set(linked dynamic)
  if(static)
    foreach(way IN LISTS ways)
      string(MAKE_C_IDENTIFIER "COUNTLOOP_CAN_LINK_${way}" result)
      string(TOUPPER ${result} result)
      cmake_push_check_state(RESET)
      if(way STREQUAL "static-pie")
        set(CMAKE_REQUIRED_FLAGS -fPIE)
      endif()
      set(CMAKE_REQUIRED_LINK_OPTIONS -${way})
      check_cxx_source_compiles("${probe}" ${result})
      cmake_pop_check_state()
      if(${result})
        set(linked ${way})
        break()
      endif()
    endforeach()
    string(REPLACE ";" " or " ways "${ways}")
    if(linked STREQUAL "dynamic")
      message(FATAL_ERROR "COUNTLOOP_STATIC is ON, but this toolchain cannot link the C and C++ "
                          "run-time into a ${ways} executable (it needs libc.a and libstdc++.a, "
                          "the static libraries). Set it to OFF to link them dynamically.")
    endif()
  endif()

  set(COUNTLOOP_RUNTIME_LINK ${linked} PARENT_SCOPE)
  if(linked STREQUAL "static-pie")
    target_compile_options(${target} PRIVATE -fPIE)
    target_link_options(${target} PRIVATE -static-pie)
    countloop_lean_start(${target} "${probe}" COUNTLOOP_CAN_PACK_RELOCATIONS -static-pie)
  elseif(linked STREQUAL "static")
    # At a fixed address, so there is nothing to relocate at start; the stack,
    # the heap and other mappings are still placed at random.
    target_link_options(${target} PRIVATE -static)
    countloop_lean_start(${target} "${probe}" COUNTLOOP_CAN_PACK_STATIC_RELOCATIONS -static)
  else()
    check_pie_supported()
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
endfunction()

# Links libstdc++ and libgcc into TARGET, a PIE, and takes the C library from
# the system, so that its security updates still reach the program. Resolving
# libstdc++'s symbols was nearly all of a dynamically linked run; what is left
# are the C library's. A fix to libstdc++ then needs a new build. Its
# relocations stay unpacked: packed ones need glibc 2.36, and save under 5%
# of its start (HACKING.md), so glibc 2.35 runs it too.
function(countloop_link_system_libc target)
  check_pie_supported()
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc LINKER:--gc-sections)
endfunction()
