# SPDX-License-Identifier: Apache-2.0
# Fails unless the library keeps the stored ABI of the release: abidiff --no-added-syms of the
# stored dump against the library must exit 0. Added functions (in new version nodes) pass;
# a removed function, a changed return or parameter type, or a function moved to another
# version node fails. abidiff's exit status is a bit set (1 error, 2 usage, 4 ABI change,
# 8 incompatible change), and any bit fails.
#   cmake -DABIDIFF=<abidiff> -DREADELF=<readelf> -DSTORED=<abi dump> -DLIBRARY=<library>
#         -DHEADERS=<public header dir> -P check_abi.cmake
# Without debug information abidiff compares symbol names alone and passes any change of
# types, so a library without it, or a dump without function declarations, fails here first.
execute_process(COMMAND ${READELF} -S --wide ${LIBRARY}
  OUTPUT_VARIABLE sections RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${LIBRARY}: ${err}")
endif()
if(NOT sections MATCHES "\\.debug_info")
  message(FATAL_ERROR "${LIBRARY} has no debug information: build with RelWithDebInfo")
endif()
file(READ ${STORED} dump)
if(NOT dump MATCHES "<function-decl ")
  message(FATAL_ERROR "${STORED} declares no function: dump it again with scripts/abi-dump")
endif()

execute_process(COMMAND ${ABIDIFF} --no-added-syms --headers-dir2 ${HEADERS} ${STORED} ${LIBRARY}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the ABI of ${LIBRARY} differs from the release's (${STORED}); "
                      "abidiff exit status ${rc}:\n${out}${err}")
endif()
message(STATUS "ABI of ${LIBRARY} as stored in ${STORED}, additions aside")
