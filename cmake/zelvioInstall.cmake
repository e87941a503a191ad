# Installation: the public header, the shared library with its soname, a
# pkg-config file and a CMake package with an imported target, so that a
# downstream program links with one pkg-config line or with
#   find_package(zelvio1310) + target_link_libraries(app zelvio1310::zelvio1310)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set_target_properties(zelvio1310 PROPERTIES PUBLIC_HEADER ${CMAKE_SOURCE_DIR}/solver/api/zelvio.h)
target_include_directories(zelvio1310 INTERFACE
    $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/solver/api>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS zelvio1310 EXPORT zelvio1310Targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(ZLV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zelvio1310)
install(EXPORT zelvio1310Targets NAMESPACE zelvio1310:: DESTINATION ${ZLV_CMAKE_DIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/zelvio1310Config.cmake.in
    ${CMAKE_BINARY_DIR}/zelvio1310Config.cmake INSTALL_DESTINATION ${ZLV_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/zelvio1310ConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/zelvio1310Config.cmake ${CMAKE_BINARY_DIR}/zelvio1310ConfigVersion.cmake
        DESTINATION ${ZLV_CMAKE_DIR})

# The library's own dependencies are linked into it; a program that calls only
# the public header needs nothing but -lzelvio1310 (Libs.private serves static
# checks and tools that ask for it).
configure_file(${CMAKE_SOURCE_DIR}/cmake/zelvio1310.pc.in ${CMAKE_BINARY_DIR}/zelvio1310.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/zelvio1310.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
