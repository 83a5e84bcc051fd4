# KOLMARO.COM for the 8086 (kolmaro.asm, nasm under CPU 8086), with its texts
# made from patcher/messages.* by a program built and run on the build
# machine. It is the floppy image's KOLMARO.COM; the clang build stays beside
# it as KOLMAROC.COM. Included from dos/CMakeLists.txt.
find_program(NASM nasm REQUIRED)
# The host's compiler, not the toolchain's: the generator runs here.
find_program(DOS_HOST_CXX NAMES c++ g++ clang++ REQUIRED)

set(kolmaro86_dir ${CMAKE_CURRENT_SOURCE_DIR}/8086)
set(kolmaro86_texts_tool ${CMAKE_CURRENT_BINARY_DIR}/kolmaro_texts)
set(kolmaro86_texts ${CMAKE_CURRENT_BINARY_DIR}/kolmaro_texts.inc)
set(kolmaro86_com ${PROJECT_BINARY_DIR}/KOLMARO.COM)
set(kolmaro86_host_flags -std=c++20 -Wall -Wextra -Wpedantic)
set(kolmaro86_nasm_flags "")
if(WERROR)
    list(APPEND kolmaro86_host_flags -Werror)
    set(kolmaro86_nasm_flags -Werror)
endif()

add_custom_command(OUTPUT ${kolmaro86_texts_tool}
    COMMAND ${DOS_HOST_CXX} ${kolmaro86_host_flags} "-DPROGRAM_VERSION=\"${PROJECT_VERSION}\""
            -I${patcher} -I${CMAKE_CURRENT_SOURCE_DIR}
            ${kolmaro86_dir}/kolmaro_texts.cpp ${patcher}/messages.cpp -o ${kolmaro86_texts_tool}
    DEPENDS ${kolmaro86_dir}/kolmaro_texts.cpp ${patcher}/messages.cpp ${patcher}/messages.hpp
            ${CMAKE_CURRENT_SOURCE_DIR}/reasons.hpp ${CMAKE_CURRENT_SOURCE_DIR}/dos.hpp
    COMMENT "kolmaro_texts, on the build machine"
    VERBATIM)
add_custom_command(OUTPUT ${kolmaro86_texts}
    COMMAND ${kolmaro86_texts_tool} ${kolmaro86_texts}
    DEPENDS ${kolmaro86_texts_tool}
    COMMENT "kolmaro's texts as nasm data"
    VERBATIM)
# The listing gives the code's range to the static check of .ci/dos.
add_custom_command(OUTPUT ${kolmaro86_com} ${PROJECT_BINARY_DIR}/KOLMARO.LST
    COMMAND ${NASM} -f bin ${kolmaro86_nasm_flags} -I${CMAKE_CURRENT_BINARY_DIR}/
            -l ${PROJECT_BINARY_DIR}/KOLMARO.LST -o ${kolmaro86_com} ${kolmaro86_dir}/kolmaro.asm
    DEPENDS ${kolmaro86_dir}/kolmaro.asm ${kolmaro86_texts}
    COMMENT "KOLMARO.COM for the 8086"
    VERBATIM)
add_custom_target(kolmaro86_com ALL DEPENDS ${kolmaro86_com})

set(kolmaro_clang_name KOLMAROC)
set(kolmaro_floppy ${kolmaro86_com})
set(kolmaro_floppy_depends kolmaro86_com ${kolmaro86_com})
