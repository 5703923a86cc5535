# Cross-building for one row of cmake/targets.txt, named by COUNTLOOP_TARGET,
# with Debian's cross compiler (g++-TRIPLET); qemu-user runs what it builds,
# taking the dynamic loader and libraries from the cross compiler's sysroot.

include(${CMAKE_CURRENT_LIST_DIR}/Targets.cmake)
# The test builds CMake makes while configuring read this file too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES COUNTLOOP_TARGET)
countloop_target_row(name "${COUNTLOOP_TARGET}")
if(NOT COUNTLOOP_TARGET_FOUND)
  message(FATAL_ERROR "COUNTLOOP_TARGET is \"${COUNTLOOP_TARGET}\", which names no row of "
                      "cmake/targets.txt")
endif()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${COUNTLOOP_TARGET_CPU})
set(CMAKE_CXX_COMPILER ${COUNTLOOP_TARGET_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${COUNTLOOP_TARGET_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${COUNTLOOP_TARGET_QEMU} -L /usr/${COUNTLOOP_TARGET_TRIPLET})
