# SPDX-License-Identifier: Apache-2.0
# Fails unless the copies of the public surface agree with the header's release markers:
#   - the SYNOPSIS of the manual KorvelSecurity(3) declares exactly the marked functions, with
#     the header's return types, parameter types and names (a class's members inside
#     "class Name {" ... "};", as the header writes them);
#   - the README either sends its reader to the header and to KorvelSecurity(3) for the
#     interface, with no function table, or has a function table of one row a marked free
#     function, named with its parameters as `Name(pData, iDataLen)`, and no other row; rows
#     of a class's members (`Class::Name(...)`) are checked the same way where there are any;
#     each class is named in the README either way.
#   cmake -DHEADER=<KorvelSecurity.h> -DVERSION=<project version> -DMANUAL=<KorvelSecurity.3>
#         -DREADME=<README.md> -P check_surface.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/PublicSurface.cmake)
korvel_public_surface(${HEADER} ${VERSION} surface)
set(failures "")

# Reports what only one of two lists holds.
function(compare what expected found)
  set(missing ${expected})
  set(extra ${found})
  if(found)
    list(REMOVE_ITEM missing ${found})
  endif()
  if(expected)
    list(REMOVE_ITEM extra ${expected})
  endif()
  set(text "")
  foreach(item IN LISTS missing)
    string(APPEND text "\n  in the header, not in ${what}: ${item}")
  endforeach()
  foreach(item IN LISTS extra)
    string(APPEND text "\n  in ${what}, not in the header: ${item}")
  endforeach()
  if(text)
    set(failures "${failures}${text}" PARENT_SCOPE)
  endif()
endfunction()

korvel_manual_synopsis(${MANUAL} synopsis)
korvel_surface_parse("${synopsis}" manual SOURCE "${MANUAL}")
compare("the synopsis of ${MANUAL}" "${surface_SPELLINGS}" "${manual_SPELLINGS}")

# The README's table rows: | `Name(a, b)` | ... and | `Class::Name(a, b)` | ...
korvel_surface_lines(${README} readme_lines)
set(rows "")
foreach(line IN LISTS readme_lines)
  korvel_surface_line_text("${line}" line)
  if(line MATCHES "^\\| *`([A-Za-z_~][A-Za-z0-9_:~=]*\\([^`]*\\))` *\\|")
    string(REGEX REPLACE " *, *" ", " row "${CMAKE_MATCH_1}")
    list(APPEND rows "${row}")
  endif()
endforeach()
set(expected_rows "")
foreach(call IN LISTS surface_CALLS)
  if(NOT call MATCHES "^[^(]*::")
    list(APPEND expected_rows "${call}")
  else()
    # A member's row is optional; one that is there must match.
    foreach(row IN LISTS rows)
      if(row STREQUAL call)
        list(APPEND expected_rows "${call}")
      endif()
    endforeach()
  endif()
endforeach()
file(READ ${README} readme)
if(rows)
  compare("the table of ${README}" "${expected_rows}" "${rows}")
else()
  foreach(link "include/KorvelSecurity.h" "KorvelSecurity(3)")
    string(FIND "${readme}" "${link}" at)
    if(at EQUAL -1)
      string(APPEND failures "\n  ${README} has no function table and does not name ${link}")
    endif()
  endforeach()
endif()
set(classes "")
foreach(call IN LISTS surface_CALLS)
  if(call MATCHES "^([A-Za-z_][A-Za-z0-9_]*)::")
    list(APPEND classes ${CMAKE_MATCH_1})
  endif()
endforeach()
list(REMOVE_DUPLICATES classes)
foreach(class IN LISTS classes)
  string(FIND "${readme}" "`${class}`" at)
  if(at EQUAL -1)
    string(APPEND failures "\n  the class ${class} is not named in ${README}")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "the documented interface differs from the header's release markers:"
                      "${failures}")
endif()
list(LENGTH surface_SPELLINGS n)
message(STATUS "the manual's synopsis and the README agree with the header's ${n} "
               "marked functions")
