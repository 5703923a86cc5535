# The usual hardening, in every build type, and stripping.

# Hardens TARGET.
function(countloop_harden target)
  if(WIN32)
    # ASLR and DEP. The stack protector stays off here: its canary set-up would
    # add ADVAPI32.dll to the imports, for a program with no arrays of its own.
    target_link_options(${target} PRIVATE LINKER:--dynamicbase,--nxcompat)
  else()
    # Stack protector, fortified libc calls (they need the optimiser, so a
    # Debug build goes without), relocations made read-only at start, and a
    # stack that cannot be executed.
    target_compile_options(${target} PRIVATE -fstack-protector-strong
                                             $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>)
    target_link_options(${target} PRIVATE LINKER:-z,relro,-z,now LINKER:-z,noexecstack)
  endif()
endfunction()

# Strips TARGET's symbols in a release build. A program keeps them only for
# looking inside it (the benchmark's profile does).
function(countloop_strip target)
  target_link_options(${target} PRIVATE $<$<CONFIG:Release>:-s>)
endfunction()
