# SPDX-License-Identifier: Apache-2.0
# Builds the C++ program of the README's "Use it from C++" section as it stands, against this
# build's library, runs it and checks what it prints: the sealed box's length (the message's
# 14 bytes and 28 of nonce and tag), the message the box opened to and the message's SHA-256.
# A reader copies that program first, so it must compile, check every failure signal it meets
# and give these lines.
#   cmake -DREADME= -DINCLUDE_DIR= -DLIBRARY= -DCXX= -DWORK_DIR= [-DSANITIZE=...]
#         [-DLINK_ALSO=<libcrypto, for a static LIBRARY>] -P check_readme_example.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

file(READ ${README} readme)
string(FIND "${readme}" "\n## Use it from C++\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${README} has no section \"Use it from C++\"")
endif()
string(SUBSTRING "${readme}" ${at} -1 section)
string(FIND "${section}" "```cpp\n" start)
string(FIND "${section}" "\n```\n" end)
if(start EQUAL -1 OR end LESS start)
  message(FATAL_ERROR "the section \"Use it from C++\" has no ```cpp block")
endif()
math(EXPR start "${start} + 7")
math(EXPR length "${end} + 1 - ${start}")
string(SUBSTRING "${section}" ${start} ${length} program)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/app.cpp "${program}")
get_filename_component(library_dir ${LIBRARY} DIRECTORY)
set(sanitize_flags "")
if(SANITIZE)
  set(sanitize_flags -fsanitize=${SANITIZE})
endif()
run("compile the README's example" ${CXX} -std=c++17 -Wall -Wextra -Werror ${sanitize_flags}
    -I${INCLUDE_DIR} ${WORK_DIR}/app.cpp ${LIBRARY} ${LINK_ALSO} -Wl,-rpath,${library_dir}
    -o ${WORK_DIR}/app)
run("run the README's example" ${WORK_DIR}/app)

string(SHA256 digest "attack at dawn")
if(NOT run_output STREQUAL "42\nattack at dawn\n${digest}\n")
  message(FATAL_ERROR "the README's example printed:\n${run_output}\nexpected: 42, "
                      "\"attack at dawn\" and ${digest}")
endif()
