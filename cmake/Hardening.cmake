# The usual hardening of a release build: stack protector, fortified libc
# calls, read-only relocations bound at start, and a stack that cannot run.

target_compile_options(
  countloop
  PRIVATE -fstack-protector-strong
          # Fortified calls need the optimiser, so a Debug build goes without.
          $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>)

target_link_options(countloop PRIVATE LINKER:-z,relro,-z,now LINKER:-z,noexecstack
                    $<$<CONFIG:Release>:-s>)
