# SPDX-License-Identifier: Apache-2.0
# Installs the build into a fresh prefix under WORK_DIR, moves the installed tree to another
# folder, then builds the program in CONSUMER_DIR against it twice with the commands the
# README gives under "Using it": find_package(KorvelSecurity CONFIG) found through
# CMAKE_PREFIX_PATH, and pkg-config found through PKG_CONFIG_PATH, with the library's folder
# recorded as RUNPATH. Both programs must run; a static library's (pkg-config --static) need
# no libkorvelsecurity to start. Sanitizer builds give the consumer the same
# flags, since an instrumented library needs the sanitizer runtime in the program.
#   cmake -DBUILD_DIR= -DCONFIG= -DWORK_DIR= -DCONSUMER_DIR= -DGENERATOR= -DCXX= -DPKG_CONFIG=
#         -DLIBDIR= [-DSANITIZE=address,undefined] -P install_consume.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(installed ${WORK_DIR}/installed-here)
set(prefix ${WORK_DIR}/moved/there)

set(config_args "")
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()
run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${installed} ${config_args})
# Nothing in the installed files may depend on where they were installed.
file(MAKE_DIRECTORY ${WORK_DIR}/moved)
file(RENAME ${installed} ${prefix})

set(sanitize_flags "")
if(SANITIZE)
  set(sanitize_flags -fsanitize=${SANITIZE})
endif()
string(REPLACE ";" " " sanitize_string "${sanitize_flags}")

# A static library's users link libcrypto too: pkg-config names it with --static.
set(static FALSE)
set(pkg_static "")
if(EXISTS ${prefix}/${LIBDIR}/libkorvelsecurity.a)
  set(static TRUE)
  set(pkg_static --static)
endif()

# 1. CMake: cmake -S . -B build -DCMAKE_PREFIX_PATH=PREFIX, then cmake --build build.
set(cmake_build ${WORK_DIR}/cmake-consumer)
run("configure consumer with find_package" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${cmake_build}
    -DCMAKE_PREFIX_PATH=${prefix}
    -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX}
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF
    "-DCMAKE_CXX_FLAGS=${sanitize_string}" "-DCMAKE_EXE_LINKER_FLAGS=${sanitize_string}")
file(STRINGS ${cmake_build}/CMakeCache.txt found_dir REGEX "^KorvelSecurity_DIR:")
string(FIND "${found_dir}" "${prefix}/" at)
if(NOT at GREATER -1)
  message(FATAL_ERROR "find_package found a package outside ${prefix}: ${found_dir}")
endif()
run("build consumer with find_package" ${CMAKE_COMMAND} --build ${cmake_build})
# CMake records the imported library's folder as the build tree's RUNPATH.
run("run consumer built with find_package" ${cmake_build}/consumer)
# The package's target gives its users what the subproject's does (consume_as_subproject.cmake).
file(READ ${cmake_build}/target.txt got)
set(expected_file ${CONSUMER_DIR}/target.expected)
if(static)
  set(expected_file ${CONSUMER_DIR}/target-static.expected)
endif()
file(READ ${expected_file} expected)
if(NOT got STREQUAL expected)
  message(FATAL_ERROR "the package's KorvelSecurity::KorvelSecurity gives:\n${got}expected:\n${expected}")
endif()

# 2. pkg-config, as a shell runs the README's lines:
#   export PKG_CONFIG_PATH=PREFIX/lib/pkgconfig
#   c++ -std=c++17 app.cpp $(pkg-config --cflags --libs korvelsecurity) -Wl,-rpath,PREFIX/lib -o app
set(pc_exe ${WORK_DIR}/pkg-config-consumer)
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
unset(ENV{PKG_CONFIG_LIBDIR})
unset(ENV{PKG_CONFIG_SYSROOT_DIR})
run("pkg-config --cflags --libs ${pkg_static} korvelsecurity" ${PKG_CONFIG} --cflags --libs ${pkg_static} korvelsecurity)
# The paths come as ${pcfiledir}/../.. and so on: compare them normalised.
separate_arguments(pkg_flags UNIX_COMMAND "${run_output}")
set(normal_flags "")
foreach(flag IN LISTS pkg_flags)
  if(flag MATCHES "^-[IL](.*)$")
    string(SUBSTRING "${flag}" 0 2 kind)
    cmake_path(SET path NORMALIZE "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "/$" "" path "${path}")
    set(flag "${kind}${path}")
  endif()
  list(APPEND normal_flags "${flag}")
endforeach()
set(expected_flags "-I${prefix}/include" "-L${prefix}/${LIBDIR}" "-lkorvelsecurity")
if(static)
  list(APPEND expected_flags "-lcrypto")
endif()
foreach(expected IN LISTS expected_flags)
  if(NOT expected IN_LIST normal_flags)
    message(FATAL_ERROR "pkg-config --cflags --libs gave '${run_output}', without ${expected}")
  endif()
endforeach()
run("build consumer with pkg-config" sh -c
    "${CXX} -std=c++17 ${sanitize_string} '${CONSUMER_DIR}/main.cpp' $(${PKG_CONFIG} --cflags --libs ${pkg_static} korvelsecurity) -Wl,-rpath,${prefix}/${LIBDIR} -o '${pc_exe}'")
run("run consumer built with pkg-config" ${pc_exe})

# The README says that a static prefix needs --static: without it libcrypto is left out and
# the link fails. Should it ever link, the README's advice is wrong and this says so.
if(static)
  execute_process(COMMAND sh -c
      "${CXX} -std=c++17 ${sanitize_string} '${CONSUMER_DIR}/main.cpp' $(${PKG_CONFIG} --cflags --libs korvelsecurity) -o '${pc_exe}-no-static'"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0 OR NOT err MATCHES "undefined reference")
    message(FATAL_ERROR "pkg-config --libs without --static against the static library: "
                        "expected a link that fails on undefined references, got (${rc}):\n"
                        "${out}\n${err}")
  endif()
  message(STATUS "pkg-config --libs without --static fails to link, as the README says: ok")
endif()

# Linked statically, neither program needs a libkorvelsecurity to start.
if(static)
  foreach(program ${cmake_build}/consumer ${pc_exe})
    run("ldd ${program}" ldd ${program})
    if(run_output MATCHES "libkorvelsecurity")
      message(FATAL_ERROR "${program} links the static library but needs:\n${run_output}")
    endif()
  endforeach()
endif()
