# SPDX-License-Identifier: Apache-2.0
# Writes the Debian symbols file of the shared library: every symbol of its dynamic table with
# the version of the release that added it, <major>.<minor>.0 for the version node
# KORVELSECURITY_<major>.<minor>. The nodes come from the header's release markers through the
# version script, and the exported_symbols test holds the table to those markers, so this file
# needs no list of its own.
#   cmake -DNM=<nm> -DLIBRARY=<libkorvelsecurity.so> -DSONAME=<soname> -DPACKAGE=<package>
#         -DDEV_PACKAGE=<-dev package> -DOUTPUT=<symbols file> -P symbols.cmake
cmake_policy(VERSION 3.25)
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}: ${err}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(entries "")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  # "<address> <type> <name>@@<node>", or "<address> A <node>" for the node itself.
  if(line MATCHES "^[0-9a-fA-F]* *A (KORVELSECURITY_([0-9]+)\\.([0-9]+))$")
    set(name ${CMAKE_MATCH_1})
    set(node ${CMAKE_MATCH_1})
  elseif(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^@]+)@@?(KORVELSECURITY_([0-9]+)\\.([0-9]+))$")
    set(name ${CMAKE_MATCH_1})
    set(node ${CMAKE_MATCH_2})
  else()
    message(FATAL_ERROR "${LIBRARY}: a dynamic symbol outside the version nodes: ${line}")
  endif()
  string(REGEX REPLACE "^KORVELSECURITY_" "" version "${node}")
  list(APPEND entries " ${name}@${node} ${version}.0")
endforeach()
list(SORT entries)
list(JOIN entries "\n" body)
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT
  "${SONAME} ${PACKAGE} #MINVER#\n* Build-Depends-Package: ${DEV_PACKAGE}\n${body}\n" @ONLY)
