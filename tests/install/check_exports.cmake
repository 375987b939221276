# SPDX-License-Identifier: Apache-2.0
# Fails unless the defined dynamic symbols of the library are exactly the functions that carry
# a release marker in the public header, with their parameter lists, each bound to the version
# node of the release its marker names, and the version nodes are exactly the markers' nodes.
#   cmake -DNM=<nm> -DLIBRARY=<libkorvelsecurity.so> -DHEADER=<KorvelSecurity.h>
#         -DVERSION=<project version> -P check_exports.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/PublicSurface.cmake)
korvel_public_surface(${HEADER} ${VERSION} surface)
set(expected "")
foreach(symbol node IN ZIP_LISTS surface_SYMBOLS surface_NODES)
  list(APPEND expected "${symbol}@@${node}")
endforeach()
set(expected_nodes ${surface_ALL_NODES})

execute_process(COMMAND ${NM} -D -C --defined-only ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}: ${err}")
endif()

# Lines are "<address> <type> <name>@@<node>"; names of std::string are spelled out by the
# demangler, which also shows the [abi:cxx11] tag of a function returning one: the header
# does not write it, and the parameter lists say what the tag would. A constructor or
# destructor is two symbols of one name (complete and base object). Each version node is also
# an absolute (A) symbol of its own name: it is no function, and is checked against the list
# of nodes instead.
string(REPLACE "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >"
       "std::string" listing "${listing}")
string(REPLACE "[abi:cxx11]" "" listing "${listing}")
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(found "")
set(nodes "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *A ([^@]+)(@.*)?$")
    list(APPEND nodes "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] (.+)$")
    list(APPEND found "${CMAKE_MATCH_1}")
  elseif(NOT line STREQUAL "")
    message(FATAL_ERROR "unexpected nm line: ${line}")
  endif()
endforeach()
list(REMOVE_DUPLICATES found)
list(SORT found)
list(SORT expected)
list(SORT nodes)

set(extra ${found})
list(REMOVE_ITEM extra ${expected})
set(missing ${expected})
list(REMOVE_ITEM missing ${found})
if(extra OR missing)
  list(JOIN extra "\n  " extra_text)
  list(JOIN missing "\n  " missing_text)
  message(FATAL_ERROR "dynamic symbols of ${LIBRARY} differ from the header's marked functions\n"
                      "exported but not expected:\n  ${extra_text}\n"
                      "expected but not exported:\n  ${missing_text}")
endif()
if(NOT nodes STREQUAL expected_nodes)
  message(FATAL_ERROR "version nodes of ${LIBRARY}: '${nodes}', expected '${expected_nodes}'")
endif()
list(LENGTH found n)
message(STATUS "${n} exported functions, exactly the header's marked ones with their version nodes")
