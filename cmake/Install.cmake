# SPDX-License-Identifier: Apache-2.0
# What `cmake --install` puts under the prefix, in three components that are also the three
# Debian packages (cmake/DebianPackages.cmake): "library" the shared object, "development"
# the header, CMake package, pkg-config file and library manual, "korvelsec" the tool
# (its install rule is in tools/CMakeLists.txt), its manual and bash completion.
include(CMakePackageConfigHelpers)

option(KORVEL_DEBIAN_PACKAGES
  "Build for Debian packages: absolute paths in korvelsecurity.pc, no RUNPATH, compressed manuals, cpack -G DEB"
  OFF)

if(KORVEL_DEBIAN_PACKAGES AND NOT (KORVEL_SHARED AND KORVEL_INSTALL))
  message(FATAL_ERROR "the Debian packages carry the shared library and the files installed "
                      "with it: KORVEL_SHARED=ON and KORVEL_INSTALL=ON")
endif()

# As a subproject (KORVEL_INSTALL off) the parent's install carries the shared library, which
# its programs load, and nothing else of this project; a static library is inside them.
if(NOT KORVEL_INSTALL)
  if(KORVEL_SHARED)
    install(TARGETS KorvelSecurity
      LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_SKIP)
  endif()
  return()
endif()

set(KORVEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/KorvelSecurity)

install(TARGETS KorvelSecurity EXPORT KorvelSecurityTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
          NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/KorvelSecurity.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(EXPORT KorvelSecurityTargets
  NAMESPACE KorvelSecurity::
  DESTINATION ${KORVEL_CMAKE_DIR} COMPONENT development)

# The static library's users link libcrypto themselves: the package finds it for them, and
# the pkg-config file names it for `pkg-config --static`.
set(KORVEL_CONFIG_DEPENDENCIES "")
set(KORVEL_PC_PRIVATE "")
if(NOT KORVEL_SHARED)
  set(KORVEL_CONFIG_DEPENDENCIES
    "include(CMakeFindDependencyMacro)\nfind_dependency(OpenSSL 3.0 COMPONENTS Crypto)\n")
  set(KORVEL_PC_PRIVATE "Requires.private: libcrypto >= 3.0\n")
endif()
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KorvelSecurityConfig.cmake.in
  ${PROJECT_BINARY_DIR}/KorvelSecurityConfig.cmake
  INSTALL_DESTINATION ${KORVEL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KorvelSecurityConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/KorvelSecurityConfig.cmake
  ${PROJECT_BINARY_DIR}/KorvelSecurityConfigVersion.cmake
  DESTINATION ${KORVEL_CMAKE_DIR} COMPONENT development)

# korvelsecurity.pc. For an install to any prefix it finds the prefix from its own place,
# ${pcfiledir} and one ".." for each level of LIBDIR/pkgconfig, so that it stays right after
# `cmake --install --prefix` to another folder. A distribution package instead gets the
# absolute prefix, which pkg-config needs to recognise its system folders and leave them out
# of --cflags and --libs. Absolute LIBDIR or INCLUDEDIR settings are used as they are (and an
# absolute LIBDIR puts the file itself in a fixed place, so nothing can be found from there).
if(KORVEL_DEBIAN_PACKAGES OR IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(KORVEL_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  set(KORVEL_PC_PREFIX "\${pcfiledir}")
  string(REGEX REPLACE "/+" ";" korvel_pc_levels "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  foreach(level IN LISTS korvel_pc_levels)
    if(NOT level STREQUAL "" AND NOT level STREQUAL ".")
      string(APPEND KORVEL_PC_PREFIX "/..")
    endif()
  endforeach()
endif()
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(KORVEL_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(KORVEL_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/korvelsecurity.pc.in
  ${PROJECT_BINARY_DIR}/korvelsecurity.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/korvelsecurity.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# The manuals, and the tool's bash completion where bash-completion looks for it.
include(${PROJECT_SOURCE_DIR}/cmake/Manuals.cmake)
korvel_install_manual(${PROJECT_SOURCE_DIR}/man/KorvelSecurity.3 development)
if(TARGET korvelsec)
  korvel_install_manual(${PROJECT_SOURCE_DIR}/man/korvelsec.1 korvelsec)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/completion/korvelsec
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions COMPONENT korvelsec)
endif()

if(KORVEL_DEBIAN_PACKAGES)
  include(${PROJECT_SOURCE_DIR}/cmake/DebianPackages.cmake)
endif()
