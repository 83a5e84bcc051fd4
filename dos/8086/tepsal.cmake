# TEPSAL.COM of the 8086 edition: tepsal.asm, assembled by nasm under CPU
# 8086, with its texts generated from converter/messages.hpp (and DOS's
# reasons from dos/reasons.hpp) by a small program of the host, so that a
# changed message changes every edition. Included from dos/CMakeLists.txt,
# where the compiler is the DOS one: the generator is built with the host's
# own compiler by a command of its own.
find_program(NASM nasm REQUIRED)
find_program(HOST_CXX NAMES c++ g++ clang++ REQUIRED
             DOC "the host's C++ compiler, for the generator of the 8086 edition's texts")
set(tepsal86_dir ${CMAKE_CURRENT_SOURCE_DIR}/8086)
set(tepsal86_gen ${PROJECT_BINARY_DIR}/tepsal86)
file(MAKE_DIRECTORY ${tepsal86_gen})
set(tepsal86_flags -std=c++20 -Wall -Wextra -Wpedantic)
if(WERROR)
    list(APPEND tepsal86_flags -Werror)
endif()
add_custom_command(OUTPUT ${tepsal86_gen}/tepsal_texts
    COMMAND ${HOST_CXX} ${tepsal86_flags} -DPROGRAM_VERSION="${PROJECT_VERSION}"
            -I${PROJECT_SOURCE_DIR}/converter -I${CMAKE_CURRENT_SOURCE_DIR}
            ${tepsal86_dir}/tepsal_texts.cpp -o ${tepsal86_gen}/tepsal_texts
    DEPENDS ${tepsal86_dir}/tepsal_texts.cpp ${PROJECT_SOURCE_DIR}/converter/messages.hpp
            ${CMAKE_CURRENT_SOURCE_DIR}/reasons.hpp ${CMAKE_CURRENT_SOURCE_DIR}/dos.hpp
    COMMENT "the generator of TEPSAL.COM's texts, for the host"
    VERBATIM)
add_custom_command(OUTPUT ${tepsal86_gen}/tepsal_texts.inc
    COMMAND ${tepsal86_gen}/tepsal_texts ${tepsal86_gen}/tepsal_texts.inc
    DEPENDS ${tepsal86_gen}/tepsal_texts
    COMMENT "TEPSAL.COM's texts as nasm data"
    VERBATIM)
# The listing tells the code's range to the static check in .ci/dos.
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/TEPSAL.COM ${PROJECT_BINARY_DIR}/TEPSAL.LST
    COMMAND ${NASM} -f bin -Werror -I${tepsal86_gen}/ -l ${PROJECT_BINARY_DIR}/TEPSAL.LST
            -o ${PROJECT_BINARY_DIR}/TEPSAL.COM ${tepsal86_dir}/tepsal.asm
    DEPENDS ${tepsal86_dir}/tepsal.asm ${tepsal86_gen}/tepsal_texts.inc
    COMMENT "TEPSAL.COM for the 8086"
    VERBATIM)
add_custom_target(tepsal86_com ALL DEPENDS ${PROJECT_BINARY_DIR}/TEPSAL.COM)

# The floppy image's TEPSAL.COM; the clang build beside it as TEPSALC.COM.
set(tepsal_clang_name TEPSALC)
set(tepsal_floppy ${PROJECT_BINARY_DIR}/TEPSAL.COM)
set(tepsal_floppy_depends tepsal86_com ${PROJECT_BINARY_DIR}/TEPSAL.COM)
