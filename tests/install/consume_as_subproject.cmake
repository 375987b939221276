# SPDX-License-Identifier: Apache-2.0
# Builds tests/install/consumer with this project as a subproject, as a user's project would take it:
#   MODE=fetchcontent  from a git repository holding a snapshot of the checkout (the tracked
#                      and the new, not ignored files as they are now), with FetchContent;
#                      needs git;
#   MODE=subdirectory  add_subdirectory on the checkout itself;
#   STATIC=ON          the consumer sets BUILD_SHARED_LIBS OFF before taking it, as the README
#                      shows;
#   BUILD_TYPE         the consumer's CMAKE_BUILD_TYPE, which the subproject keeps ("" too).
# Then checks that
#   - the subproject looks for nothing but OpenSSL (every other package the project can use
#     is disabled, and a trace of the configure shows no other find_* or pkg_check_modules
#     call in its files), so a machine with a compiler, CMake and libssl-dev is enough;
#   - only the library's objects are built, no test, tool, example or fuzz replay, with the
#     consumer's build type's flags and hidden visibility (in a static archive, only the
#     public functions have default visibility);
#   - the consumer's ctest lists its own test alone, and it passes; a static library leaves
#     the program with no dependency on a libkorvelsecurity;
#   - KorvelSecurity::KorvelSecurity gives its users what the installed package's target gives
#     (tests/install/consumer/target.expected or target-static.expected; install_consume checks
#     the package against it);
#   - the consumer's `cmake --install` installs its program and, for a shared library, that
#     library, and nothing else of this project; the installed program runs; with
#     -DKORVEL_INSTALL=ON it installs the development files too.
#   cmake -DMODE= -DSOURCE_DIR= -DWORK_DIR= -DGENERATOR= -DCXX= -DGIT= [-DSTATIC=ON]
#         [-DBUILD_TYPE=Release] -DREADELF= -P consume_as_subproject.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(build ${WORK_DIR}/build)

if(MODE STREQUAL "fetchcontent")
  if(NOT GIT)
    message(FATAL_ERROR "git not found: FetchContent needs it (Debian package git)")
  endif()
  set(snapshot ${WORK_DIR}/korvel.git)
  # A git checkout gives its tracked and new, not ignored files; a tree without git all its
  # files but the build folders.
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} -c core.quotepath=off ls-files --cached
                          --others --exclude-standard
                  RESULT_VARIABLE listed OUTPUT_VARIABLE listing ERROR_QUIET)
  if(listed EQUAL 0)
    string(REPLACE "\n" ";" files "${listing}")
  else()
    file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
    list(FILTER files EXCLUDE REGEX "^(build|out|\\.git)/")
  endif()
  foreach(file IN LISTS files)
    if(file AND EXISTS ${SOURCE_DIR}/${file} AND NOT IS_DIRECTORY ${SOURCE_DIR}/${file})
      get_filename_component(folder ${snapshot}/${file} DIRECTORY)
      file(COPY ${SOURCE_DIR}/${file} DESTINATION ${folder})
    endif()
  endforeach()
  set(git_identity -c user.name=consumer -c user.email=consumer@localhost -c commit.gpgsign=false)
  run("git init" ${GIT} -C ${snapshot} init -q)
  run("git add" ${GIT} -C ${snapshot} add -A)
  run("git commit" ${GIT} -C ${snapshot} ${git_identity} commit -q -m snapshot)
  run("git rev-parse" ${GIT} -C ${snapshot} rev-parse HEAD)
  string(STRIP "${run_output}" tag)
  set(mode_args -DKORVEL_GIT=file://${snapshot} -DKORVEL_TAG=${tag})
  set(subproject_source ${build}/_deps/korvel-src)
  set(subproject_build ${build}/_deps/korvel-build)
elseif(MODE STREQUAL "subdirectory")
  set(mode_args -DKORVEL_SOURCE=${SOURCE_DIR})
  set(subproject_source ${SOURCE_DIR})
  set(subproject_build ${build}/korvel)
else()
  message(FATAL_ERROR "MODE is '${MODE}': fetchcontent or subdirectory")
endif()

# What the rest of the project would look for; a REQUIRED search for a disabled package is
# an error, so none of them may be asked for. PkgConfig stays: FindOpenSSL uses it, and the
# trace below catches the subproject's own pkg_check_modules.
set(hidden "")
foreach(package GTest CLI11 PNG Python3 Threads benchmark)
  list(APPEND hidden -DCMAKE_DISABLE_FIND_PACKAGE_${package}=ON)
endforeach()
set(trace ${WORK_DIR}/configure-trace.txt)
set(consumer_args -S ${SOURCE_DIR}/tests/install/consumer -B ${build} -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}" -DKORVEL_CONSUME=${MODE}
    -DKORVEL_CONSUME_STATIC=${STATIC} ${mode_args} ${hidden})
set(ENV{CMAKE_EXPORT_COMPILE_COMMANDS} ON)
run("configure the consumer (${MODE})" ${CMAKE_COMMAND} ${consumer_args}
    --trace-expand --trace-redirect=${trace})

# Every search written in the subproject's own files, as the trace shows it expanded.
string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" source_pattern "${subproject_source}/")
file(STRINGS ${trace} searches
  REGEX "^${source_pattern}[^(]*\\([0-9]+\\): +(find_package|find_program|find_library|find_path|find_file|pkg_check_modules|pkg_search_module)\\(")
if(NOT searches)
  message(FATAL_ERROR "the trace shows no search in ${subproject_source}: not the subproject?")
endif()
foreach(search IN LISTS searches)
  if(NOT search MATCHES "\\): +find_package\\(OpenSSL ")
    message(FATAL_ERROR "the subproject looks for more than OpenSSL:\n${search}")
  endif()
endforeach()

run("build the consumer (${MODE})" ${CMAKE_COMMAND} --build ${build} --parallel 2)

# The objects built: the consumer's main.cpp and the library's sources, nothing else.
file(GLOB_RECURSE objects RELATIVE ${build} ${build}/*.o)
list(FILTER objects EXCLUDE REGEX "/CMakeScratch/|CompilerId")
set(library_objects ${objects})
list(FILTER library_objects INCLUDE REGEX "/korvel_objects\\.dir/")
set(others ${objects})
list(FILTER others EXCLUDE REGEX "/korvel_objects\\.dir/")
if(NOT others STREQUAL "CMakeFiles/consumer.dir/main.cpp.o")
  message(FATAL_ERROR "built more than the library and the consumer: ${others}")
endif()
if(NOT library_objects)
  message(FATAL_ERROR "no object of the library among ${objects}")
endif()
# The library's objects keep the consumer's build type: its flags, and none where it set none.
string(TOUPPER "${BUILD_TYPE}" type_upper)
file(STRINGS ${build}/CMakeCache.txt type_flags REGEX "^CMAKE_CXX_FLAGS_${type_upper}:")
string(REGEX REPLACE "^[^=]*=" "" type_flags "${type_flags}")
file(READ ${build}/compile_commands.json commands)
string(JSON command_count LENGTH "${commands}")
math(EXPR last "${command_count} - 1")
foreach(i RANGE ${last})
  string(JSON command GET "${commands}" ${i} command)
  if(NOT command MATCHES "korvel_objects")
    continue()
  endif()
  if(NOT command MATCHES " -fvisibility=hidden( |$)")
    message(FATAL_ERROR "a library object is compiled without -fvisibility=hidden:\n${command}")
  endif()
  if(BUILD_TYPE STREQUAL "" AND command MATCHES " -O")
    message(FATAL_ERROR "the subproject chose an optimisation the consumer did not:\n${command}")
  endif()
  string(FIND "${command}" " ${type_flags} " at)
  if(NOT BUILD_TYPE STREQUAL "" AND at EQUAL -1)
    message(FATAL_ERROR "a library object lacks the ${BUILD_TYPE} flags '${type_flags}':\n${command}")
  endif()
endforeach()

# And no file of ELF format in the subproject's build but the shared library.
file(GLOB_RECURSE built LIST_DIRECTORIES false ${subproject_build}/*)
foreach(file IN LISTS built)
  file(READ ${file} magic LIMIT 4 HEX)
  get_filename_component(name ${file} NAME)
  if(magic STREQUAL "7f454c46" AND NOT name MATCHES "^libkorvelsecurity\\.so"
     AND NOT file MATCHES "/CMakeFiles/")
    message(FATAL_ERROR "the subproject built more than the library: ${file}")
  endif()
endforeach()
list(LENGTH library_objects count)
message(STATUS "built ${count} objects of the library and the consumer's main.cpp.o")

run("list the consumer's tests" ${CMAKE_CTEST_COMMAND} --test-dir ${build} --show-only=json-v1)
string(JSON tests GET "${run_output}" tests)
string(JSON test_count LENGTH "${tests}")
string(JSON first_test ERROR_VARIABLE no_test GET "${tests}" 0 name)
if(NOT test_count EQUAL 1 OR NOT first_test STREQUAL "consumer_runs")
  message(FATAL_ERROR "the consumer's ctest lists more than its own test:\n${run_output}")
endif()
run("run the consumer's ctest" ${CMAKE_CTEST_COMMAND} --test-dir ${build} --output-on-failure)

# A static library is inside the program: no libkorvelsecurity among what it needs.
run("readelf -d consumer" ${READELF} -d ${build}/consumer)
set(needs_library FALSE)
if(run_output MATCHES "NEEDED[^\n]*libkorvelsecurity")
  set(needs_library TRUE)
endif()
if(STATIC AND needs_library)
  message(FATAL_ERROR "the consumer of the static library needs a shared one:\n${run_output}")
elseif(NOT STATIC AND NOT needs_library)
  message(FATAL_ERROR "the consumer does not link the shared library:\n${run_output}")
endif()

# The static archive's objects keep their internals hidden: of its global definitions only the
# public namespace's have default visibility.
if(STATIC)
  set(archive ${subproject_build}/src/libkorvelsecurity.a)
  run("readelf -s libkorvelsecurity.a" ${READELF} -sW ${archive})
  string(REGEX MATCHALL "[^\n]* GLOBAL +DEFAULT +[0-9]+ [^\n]*" visible "${run_output}")
  foreach(line IN LISTS visible)
    if(NOT line MATCHES " _ZNK?14KorvelSecurity[^ ]*$")  # K: a const member
      message(FATAL_ERROR "the static library makes more than the public functions visible:\n${line}")
    endif()
  endforeach()
  if(NOT visible OR NOT run_output MATCHES " GLOBAL +HIDDEN ")
    message(FATAL_ERROR "no public and hidden functions in ${archive}:\n${run_output}")
  endif()
endif()

set(expected_file ${SOURCE_DIR}/tests/install/consumer/target.expected)
if(STATIC)
  set(expected_file ${SOURCE_DIR}/tests/install/consumer/target-static.expected)
endif()
file(READ ${build}/target.txt got)
file(READ ${expected_file} expected)
if(NOT got STREQUAL expected)
  message(FATAL_ERROR "KorvelSecurity::KorvelSecurity differs from the installed package's:\n"
                      "${got}expected:\n${expected}")
endif()

# The consumer's install: its program, and the shared library it loads, and no more.
foreach(kind BINDIR LIBDIR)
  file(STRINGS ${build}/CMakeCache.txt dir REGEX "^CMAKE_INSTALL_${kind}:")
  string(REGEX REPLACE "^[^=]*=" "" CMAKE_INSTALL_${kind} "${dir}")
endforeach()
set(prefix ${WORK_DIR}/installed)
run("install the consumer" ${CMAKE_COMMAND} --install ${build} --prefix ${prefix})
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${prefix} ${prefix}/*)
list(SORT installed)
set(expected_installed ${CMAKE_INSTALL_BINDIR}/consumer)
if(NOT STATIC)
  file(GLOB built_libraries RELATIVE ${subproject_build}/src ${subproject_build}/src/libkorvelsecurity.so.*.*)
  file(STRINGS ${build}/target.txt soname REGEX "^soname: ")
  string(REGEX REPLACE "^soname: " "" soname "${soname}")
  foreach(name ${soname} ${built_libraries})
    list(APPEND expected_installed ${CMAKE_INSTALL_LIBDIR}/${name})
  endforeach()
endif()
list(SORT expected_installed)
if(NOT installed STREQUAL expected_installed)
  message(FATAL_ERROR "the consumer's install holds '${installed}', expected '${expected_installed}'")
endif()
run("run the installed consumer" ${prefix}/${CMAKE_INSTALL_BINDIR}/consumer)

# Asked for, the development files come too.
run("configure the consumer with KORVEL_INSTALL=ON" ${CMAKE_COMMAND} ${consumer_args}
    -DKORVEL_INSTALL=ON)
set(prefix ${WORK_DIR}/installed-with-development-files)
run("install the consumer with KORVEL_INSTALL=ON" ${CMAKE_COMMAND} --install ${build} --prefix ${prefix})
foreach(name KorvelSecurity.h KorvelSecurityConfig.cmake korvelsecurity.pc KorvelSecurity.3)
  file(GLOB_RECURSE found ${prefix}/*/${name})
  if(NOT found)
    message(FATAL_ERROR "KORVEL_INSTALL=ON did not install ${name}")
  endif()
endforeach()
message(STATUS "${MODE}: only the library built, one test listed, the same target, "
               "installed with what the program needs")
