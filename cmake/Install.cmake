include(CMakePackageConfigHelpers)

set(KORVEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/KorvelSecurity)

install(TARGETS KorvelSecurity EXPORT KorvelSecurityTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/KorvelSecurity.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT KorvelSecurityTargets
  NAMESPACE KorvelSecurity::
  DESTINATION ${KORVEL_CMAKE_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KorvelSecurityConfig.cmake.in
  ${PROJECT_BINARY_DIR}/KorvelSecurityConfig.cmake
  INSTALL_DESTINATION ${KORVEL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KorvelSecurityConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/KorvelSecurityConfig.cmake
  ${PROJECT_BINARY_DIR}/KorvelSecurityConfigVersion.cmake
  DESTINATION ${KORVEL_CMAKE_DIR})

# pkg-config wants the library and include directories as absolute paths or relative to
# ${prefix}; GNUInstallDirs may give either.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(KORVEL_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  set(KORVEL_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(KORVEL_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(KORVEL_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/korvelsecurity.pc.in
  ${PROJECT_BINARY_DIR}/korvelsecurity.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/korvelsecurity.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
