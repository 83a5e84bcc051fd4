# Installation of libtepsal beside the programs: the header, the shared
# library (SONAME libtepsal.so.1) with its link, the static library, a
# pkg-config file and a CMake package that gives tepsal::tepsal. The
# library's own targets are defined in converter/lib; this file only says how
# they are installed and found.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# As users name them: tepsal::tepsal and tepsal::tepsal_static.
set_target_properties(tepsal_shared PROPERTIES EXPORT_NAME tepsal)
set_target_properties(tepsal_static PROPERTIES EXPORT_NAME tepsal_static)

set(tepsal_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/tepsal)
install(TARGETS tepsal_shared tepsal_static EXPORT tepsalTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_BINARY_DIR}/include/tepsal.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES converter/lib/tepsal.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)

install(EXPORT tepsalTargets NAMESPACE tepsal:: DESTINATION ${tepsal_cmake_dir})
configure_package_config_file(cmake/tepsalConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/cmake/tepsalConfig.cmake
                              INSTALL_DESTINATION ${tepsal_cmake_dir})
# 1.x serves whoever asks for 1.y with y up to x.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake/tepsalConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/cmake/tepsalConfig.cmake
              ${PROJECT_BINARY_DIR}/cmake/tepsalConfigVersion.cmake
        DESTINATION ${tepsal_cmake_dir})

# The pkg-config file names absolute directories, and `cmake --install
# --prefix` may choose another prefix than the build did: so it is written
# when installing, for the prefix of that installation.
set(tepsal_pc ${PROJECT_BINARY_DIR}/pkgconfig/tepsal.pc)
install(CODE "
    set(tepsal_pc_in \"${PROJECT_SOURCE_DIR}/cmake/tepsal.pc.in\")
    set(tepsal_pc \"${tepsal_pc}\")
    set(tepsal_version \"${PROJECT_VERSION}\")
    set(tepsal_libdir \"${CMAKE_INSTALL_LIBDIR}\")
    set(tepsal_includedir \"${CMAKE_INSTALL_INCLUDEDIR}\")
")
install(SCRIPT cmake/tepsal-pc.cmake)
install(FILES ${tepsal_pc} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
