# SPDX-License-Identifier: Apache-2.0
# Runs the README's library-only command as it stands (its `cmake -S . -B build ...` line,
# into a folder under WORK_DIR) and checks that it gives a release build: CMAKE_BUILD_TYPE
# Release, and every object of the library compiled with the Release flags. Then builds it.
#   cmake -DSOURCE_DIR= -DWORK_DIR= -DGENERATOR= -DCXX= -P library_only_build.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(build ${WORK_DIR}/build)

file(STRINGS ${SOURCE_DIR}/README.md lines REGEX "^cmake -S \\. -B build .*-DKORVEL_BUILD_TESTS=OFF")
list(LENGTH lines count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "README.md has ${count} library-only command lines, expected one:\n${lines}")
endif()
separate_arguments(words UNIX_COMMAND "${lines}")
list(POP_FRONT words program)
list(TRANSFORM words REPLACE "^build$" "${build}")
# The generator and compiler of this build, from the environment as a shell would give them.
set(ENV{CMAKE_GENERATOR} ${GENERATOR})
set(ENV{CXX} ${CXX})
set(ENV{CMAKE_EXPORT_COMPILE_COMMANDS} ON)
execute_process(COMMAND ${CMAKE_COMMAND} ${words} WORKING_DIRECTORY ${SOURCE_DIR}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${lines} failed (${rc}):\n${out}\n${err}")
endif()

file(STRINGS ${build}/CMakeCache.txt build_type REGEX "^CMAKE_BUILD_TYPE:")
file(STRINGS ${build}/CMakeCache.txt release_flags REGEX "^CMAKE_CXX_FLAGS_RELEASE:")
string(REGEX REPLACE "^[^=]*=" "" build_type "${build_type}")
string(REGEX REPLACE "^[^=]*=" "" release_flags "${release_flags}")
if(NOT build_type STREQUAL "Release")
  message(FATAL_ERROR "the library-only command builds '${build_type}', not Release")
endif()
file(READ ${build}/compile_commands.json commands)
string(JSON command_count LENGTH "${commands}")
math(EXPR last "${command_count} - 1")
set(objects 0)
foreach(i RANGE ${last})
  string(JSON command GET "${commands}" ${i} command)
  string(FIND "${command}" " ${release_flags} " at)
  if(at EQUAL -1 OR NOT command MATCHES " -O[1-3s] ")
    message(FATAL_ERROR "compiled without the Release flags '${release_flags}':\n${command}")
  endif()
  math(EXPR objects "${objects} + 1")
endforeach()
message(STATUS "${objects} sources compiled with '${release_flags}'")

run("build the library alone" ${CMAKE_COMMAND} --build ${build} --parallel 2)
file(GLOB libraries ${build}/src/libkorvelsecurity.so.*)
if(NOT libraries)
  message(FATAL_ERROR "no libkorvelsecurity.so in ${build}/src")
endif()
