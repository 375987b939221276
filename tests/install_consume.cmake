# Installs the build into a fresh prefix under WORK_DIR, then builds the program in
# CONSUMER_DIR against the installed package twice, with find_package(KorvelSecurity CONFIG)
# and with pkg-config, and runs both. Sanitizer builds give the consumer the same flags, since
# an instrumented library needs the sanitizer runtime in the program.
#   cmake -DBUILD_DIR= -DCONFIG= -DWORK_DIR= -DCONSUMER_DIR= -DGENERATOR= -DCXX= -DPKG_CONFIG=
#         [-DSANITIZE=address,undefined] -P install_consume.cmake
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  message(STATUS "${what}: ok\n${out}")
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

set(config_args "")
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()
run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} ${config_args})

set(sanitize_flags "")
if(SANITIZE)
  set(sanitize_flags -fsanitize=${SANITIZE})
endif()

# 1. CMake package: the imported target brings the include directory and the library.
set(cmake_build ${WORK_DIR}/cmake-consumer)
string(REPLACE ";" " " sanitize_string "${sanitize_flags}")
run("configure consumer with find_package" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${cmake_build}
    -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF
    "-DCMAKE_CXX_FLAGS=${sanitize_string}" "-DCMAKE_EXE_LINKER_FLAGS=${sanitize_string}")
file(STRINGS ${cmake_build}/CMakeCache.txt found_dir REGEX "^KorvelSecurity_DIR:")
string(FIND "${found_dir}" "${prefix}/" at)
if(NOT at GREATER -1)
  message(FATAL_ERROR "find_package found a package outside ${prefix}: ${found_dir}")
endif()
run("build consumer with find_package" ${CMAKE_COMMAND} --build ${cmake_build})
# CMake puts the imported library's directory into the build tree's rpath.
run("run consumer built with find_package" ${cmake_build}/consumer)

# 2. pkg-config. The .pc file carries the prefix the build was configured with; a package
# moved to another prefix is read with prefix redefined, as pkg-config allows.
file(GLOB_RECURSE pc_files ${prefix}/korvelsecurity.pc)
list(LENGTH pc_files pc_count)
if(NOT pc_count EQUAL 1)
  message(FATAL_ERROR "expected one installed korvelsecurity.pc under ${prefix}, found: ${pc_files}")
endif()
get_filename_component(pc_dir ${pc_files} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
set(pkg ${PKG_CONFIG} --define-variable=prefix=${prefix} korvelsecurity)
run("pkg-config --cflags --libs" ${pkg} --cflags --libs)
separate_arguments(pkg_flags UNIX_COMMAND "${run_output}")
run("pkg-config --variable=libdir" ${pkg} --variable=libdir)
string(STRIP "${run_output}" libdir)

set(pc_exe ${WORK_DIR}/pkg-config-consumer)
run("build consumer with pkg-config" ${CXX} -std=c++17 ${sanitize_flags}
    ${CONSUMER_DIR}/main.cpp ${pkg_flags} -Wl,-rpath,${libdir} -o ${pc_exe})
run("run consumer built with pkg-config" ${pc_exe})
