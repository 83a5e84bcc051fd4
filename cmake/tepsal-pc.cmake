# Run by `cmake --install`: writes tepsal.pc for the prefix being installed
# to, from the values cmake/library.cmake set before it.
set(prefix "${CMAKE_INSTALL_PREFIX}")
set(version "${tepsal_version}")
foreach(name libdir includedir)
    set(dir "${tepsal_${name}}")
    if(IS_ABSOLUTE "${dir}")
        set(${name} "${dir}")
    else()
        set(${name} "\${prefix}/${dir}")
    endif()
endforeach()
configure_file("${tepsal_pc_in}" "${tepsal_pc}" @ONLY)
