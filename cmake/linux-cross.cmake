# The body of the Linux cross toolchain files: Debian's cross compiler for
# CROSS_TRIPLE, and programs built with it run under qemu-user
# (qemu-CMAKE_SYSTEM_PROCESSOR) with the target's libraries from /usr/CROSS_TRIPLE.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${CROSS_TRIPLE}-g++)

# Libraries, headers and CMake packages come only from the target's tree and
# any roots given in CMAKE_FIND_ROOT_PATH (a GoogleTest prefix); tools from the host.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR} -L /usr/${CROSS_TRIPLE})
