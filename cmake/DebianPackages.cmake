# SPDX-License-Identifier: Apache-2.0
# Three Debian packages with `cpack -G DEB` (scripts/package builds them):
#   libkorvelsecurity1      the shared object, with its shlibs and symbols files and an
#                           ldconfig trigger
#   libkorvelsecurity-dev   header, CMake package, korvelsecurity.pc, the .so link, KorvelSecurity(3)
#   korvelsec               the tool, korvelsec(1) and the bash completion
# The version is the project's. Included by Install.cmake when KORVEL_DEBIAN_PACKAGES is on.
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "KORVEL_DEBIAN_PACKAGES builds for /usr: configure with -DCMAKE_INSTALL_PREFIX=/usr")
endif()
if(NOT TARGET korvelsec)
  message(FATAL_ERROR "KORVEL_DEBIAN_PACKAGES needs the tool: configure with -DKORVEL_BUILD_TOOLS=ON")
endif()

# The packaged tool finds the library in the system's folder, as every Debian binary does
# (tools/CMakeLists.txt installs it, in the korvelsec component, with a RUNPATH for other
# prefixes; the property is read when the install rules are generated, so clearing it here
# holds).
set_target_properties(korvelsec PROPERTIES INSTALL_RPATH "")

set(korvel_library_package libkorvelsecurity${PROJECT_VERSION_MAJOR})
set(korvel_packages
  library ${korvel_library_package}
  development libkorvelsecurity-dev
  korvelsec korvelsec)

# Each package carries the copyright file and the changelog in its documentation folder,
# the changelog compressed with gzip -9n so that the same source gives the same bytes.
find_program(KORVEL_GZIP gzip REQUIRED)
set(korvel_changelog ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${korvel_changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
  COMMAND ${KORVEL_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${korvel_changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the Debian changelog")
add_custom_target(korvel_changelog ALL DEPENDS ${korvel_changelog})
while(korvel_packages)
  list(POP_FRONT korvel_packages component package)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${korvel_changelog}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
endwhile()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvelsecurity)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "KorvelSecurity")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_COMPONENTS_ALL library development korvelsec)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_STRIP_FILES ON)
# Each package's description below starts with its own synopsis line; none is shared.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")

set(KORVEL_PACKAGE_MAINTAINER "KorvelSecurity maintainers <maintainers@korvelsecurity.invalid>"
  CACHE STRING "Maintainer field of the Debian packages")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KORVEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# dpkg-shlibdeps computes the dependencies on other packages' libraries. It cannot know that
# this project's own library comes from libkorvelsecurity1 (there is no installed shlibs file
# for it yet): it finds the library in the build tree, and the dependency is stated below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
get_target_property(korvel_library_dir KorvelSecurity BINARY_DIR)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${korvel_library_dir})

set(korvel_exact_library "${korvel_library_package} (= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The symbols file names the version of the library that brought each exported function
# (KORVELSECURITY_1.0 since 1.0.0, QRCodeDecrypt in KORVELSECURITY_1.1 since 1.1.0,
# CipherSession in KORVELSECURITY_1.2 since 1.2.0), so a
# program gets the lowest dependency it needs; the shlibs file stays for tools that read only
# it. It is written from the built library's version nodes (packaging/symbols.cmake), which
# the header's release markers decide.
set(korvel_symbols ${PROJECT_BINARY_DIR}/packaging/symbols)
add_custom_command(OUTPUT ${korvel_symbols}
  COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIBRARY=$<TARGET_FILE:KorvelSecurity>
          -DSONAME=libkorvelsecurity.so.${PROJECT_VERSION_MAJOR} -DPACKAGE=${korvel_library_package}
          -DDEV_PACKAGE=libkorvelsecurity-dev -DOUTPUT=${korvel_symbols}
          -P ${PROJECT_SOURCE_DIR}/packaging/symbols.cmake
  DEPENDS KorvelSecurity ${PROJECT_SOURCE_DIR}/packaging/symbols.cmake
  COMMENT "Writing the Debian symbols file")
add_custom_target(korvel_symbols ALL DEPENDS ${korvel_symbols})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/triggers ${korvel_symbols})
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/drop_ldconfig_calls.cmake)
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION
  "small cryptographic services over OpenSSL 3 libcrypto
KorvelSecurity offers sixteen stateless functions in C++17: Base64, an
AES-128-CBC text cipher with Base64 ciphertext, an AES-256-CBC buffer
cipher, an AES-256-GCM sealed box, MD5, SHA-1 and SHA-256 hex digests,
HMAC-SHA256 with a constant-time check, random codes and a QR-code token
(an 8-character code sealed under a salted, HMAC-derived AES-256 key).
Streaming digests take input of any size; a cipher session object keeps
the cipher contexts between calls, so that servers scale with their
threads.
.
This package contains the shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${korvel_exact_library}")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "small cryptographic services over OpenSSL 3 libcrypto - development files
KorvelSecurity offers sixteen stateless functions in C++17 (Base64, AES
ciphers, an AES-256-GCM sealed box, digests, HMAC-SHA256 and its check,
random codes and a QR-code token), DigestStream for input of any size, and
CipherSession, a class whose object keeps the cipher contexts between
calls, so that servers scale with their threads.
.
This package contains the header, the CMake package, the pkg-config file
and the manual KorvelSecurity(3).")

set(CPACK_DEBIAN_KORVELSEC_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_KORVELSEC_PACKAGE_DEPENDS "${korvel_exact_library}")
set(CPACK_COMPONENT_KORVELSEC_DESCRIPTION
  "KorvelSecurity's formats on the command line
korvelsec encodes and decodes Base64, encrypts and decrypts with the
KorvelSecurity AES ciphers, computes digests and HMAC-SHA256, draws random
codes, and seals and opens QR-code tokens, drawing their QR symbols in the
terminal, as PNG or as SVG.
.
This package contains the tool, its manual and its bash completion.")

include(CPack)
