# The usual hardening, in every build type, and stripping. A distribution's
# own flags come first: what they, or the compiler's defaults, settle
# already is left as they have it, so that a higher fortify level is never
# lowered, no macro is defined twice and a stack protector or binding the
# caller chose stands.

include(CMakePushCheckState)
include(CheckCXXSourceCompiles)

# Whether SOURCE compiles with the caller's flags for this build type, in
# RESULT. Asked again at each configure, since the flags may have changed.
function(countloop_with_caller_flags source result)
  unset(${result} CACHE)
  cmake_push_check_state(RESET)
  set(CMAKE_REQUIRED_QUIET ON)
  if(CMAKE_BUILD_TYPE)
    set(CMAKE_TRY_COMPILE_CONFIGURATION ${CMAKE_BUILD_TYPE})
  endif()
  check_cxx_source_compiles("${source}\nint main() { return 0; }" ${result})
  cmake_pop_check_state()
  set(${result} ${${result}} PARENT_SCOPE)
endfunction()

# The compile and link options of the hardening the caller left out, in
# COUNTLOOP_HARDENING_COMPILE and COUNTLOOP_HARDENING_LINK.
function(countloop_missing_hardening)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  set(compile_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}}")
  set(link_flags "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${config}}")
  set(compile "")
  set(link "")

  # Fortified libc calls need the optimiser, so an unoptimised build goes
  # without, as the C library would warn.
  countloop_with_caller_flags("#ifndef _FORTIFY_SOURCE\n#error\n#endif" COUNTLOOP_CALLER_FORTIFIES)
  countloop_with_caller_flags("#ifndef __OPTIMIZE__\n#error\n#endif" COUNTLOOP_OPTIMISED)
  if(COUNTLOOP_OPTIMISED AND NOT COUNTLOOP_CALLER_FORTIFIES)
    list(APPEND compile -D_FORTIFY_SOURCE=2)
  endif()

  # A protector the compiler turned on defines one of these; one turned off
  # on purpose is in the flags.
  countloop_with_caller_flags("#if !defined(__SSP__) && !defined(__SSP_STRONG__) && !defined(__SSP_ALL__) \\
    && !defined(__SSP_EXPLICIT__)\n#error\n#endif" COUNTLOOP_CALLER_PROTECTS_STACK)
  if(NOT COUNTLOOP_CALLER_PROTECTS_STACK AND NOT compile_flags MATCHES "-f(no-)?stack-protector")
    list(APPEND compile -fstack-protector-strong)
  endif()

  # Relocations made read-only at start, and a stack that cannot be
  # executed, unless the caller's linker flags say otherwise.
  foreach(option IN ITEMS relro now noexecstack)
    set(against "(no)?relro")
    if(option STREQUAL "now")
      set(against "(now|lazy)")
    elseif(option STREQUAL "noexecstack")
      set(against "(no)?execstack")
    endif()
    if(NOT link_flags MATCHES "-z[ ,]*${against}")
      list(APPEND link LINKER:-z,${option})
    endif()
  endforeach()

  set(COUNTLOOP_HARDENING_COMPILE "${compile}" PARENT_SCOPE)
  set(COUNTLOOP_HARDENING_LINK "${link}" PARENT_SCOPE)
endfunction()

if(NOT WIN32)
  countloop_missing_hardening()
endif()

# Hardens TARGET.
function(countloop_harden target)
  if(WIN32)
    # ASLR and DEP. The stack protector stays off here: its canary set-up would
    # add ADVAPI32.dll to the imports, for a program with no arrays of its own.
    target_link_options(${target} PRIVATE LINKER:--dynamicbase,--nxcompat)
  else()
    target_compile_options(${target} PRIVATE ${COUNTLOOP_HARDENING_COMPILE})
    target_link_options(${target} PRIVATE ${COUNTLOOP_HARDENING_LINK})
  endif()
endfunction()

# A Windows TARGET with the strong stack protector as well, compile and
# link: the installer's helper, and the library of its decisions, which the
# test drivers link too. libssp's canary comes from CryptGenRandom, in the
# ADVAPI32.dll that the helper imports for the registry anyway, and a static
# link keeps libssp inside the program.
function(countloop_protect_stack target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "OBJECT_LIBRARY")
    target_compile_options(${target} PUBLIC -fstack-protector-strong)
    target_link_options(${target} INTERFACE -fstack-protector-strong)
  else()
    target_compile_options(${target} PRIVATE -fstack-protector-strong)
    target_link_options(${target} PRIVATE -fstack-protector-strong)
  endif()
endfunction()

# Strips TARGET's symbols in a release build. A program keeps them only for
# looking inside it (the benchmark's profile does).
function(countloop_strip target)
  target_link_options(${target} PRIVATE $<$<CONFIG:Release>:-s>)
endfunction()
