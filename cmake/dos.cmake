# KOLMARO.COM and TEPSAL.COM for DOS on a 386 or later, with Debian's clang
# and ld.lld: 32-bit code that runs in real mode (-m16) in one 64 KiB
# segment, linked by dos/com.ld into flat .COM files. No C library: dos/
# has the start-up, the INT 21h calls and what the compiler calls.
#   cmake -S . -B build-dos --toolchain cmake/dos.cmake && cmake --build build-dos
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(DOS ON)

find_program(DOS_CLANGXX NAMES clang++ clang++-14 REQUIRED)
find_program(DOS_CLANG NAMES clang clang-14 REQUIRED)
find_program(DOS_LLD NAMES ld.lld ld.lld-14 REQUIRED)
set(CMAKE_CXX_COMPILER ${DOS_CLANGXX})
set(CMAKE_ASM_COMPILER ${DOS_CLANG})
set(CMAKE_CXX_COMPILER_TARGET i386-unknown-none)
set(CMAKE_ASM_COMPILER_TARGET i386-unknown-none)
# Nothing to link a test program against while the compiler is checked.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# The host's libstdc++ and glibc headers give the declarations (<cstdint>,
# <cstdio>, <atomic>...); dos/ implements the few functions used.
set(dos_system_includes /usr/include/c++/12 /usr/include/x86_64-linux-gnu/c++/12
                        /usr/include/x86_64-linux-gnu /usr/include)
set(dos_flags "-m16 -march=i386 -ffreestanding -fno-pic -nostdlib -fno-stack-protector")
string(APPEND dos_flags " -fomit-frame-pointer")
string(APPEND dos_flags " -fno-asynchronous-unwind-tables -ffunction-sections -fdata-sections")
set(CMAKE_CXX_FLAGS_INIT "${dos_flags} -fno-exceptions -fno-rtti -fno-threadsafe-statics")
string(APPEND CMAKE_CXX_FLAGS_INIT " -D_GNU_SOURCE")
foreach(dir ${dos_system_includes})
    string(APPEND CMAKE_CXX_FLAGS_INIT " -isystem ${dir}")
endforeach()
set(CMAKE_ASM_FLAGS_INIT "-m16 -march=i386")
# The optimisation is dos/CMakeLists.txt's, the same in every build type.
