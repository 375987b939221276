# SPDX-License-Identifier: Apache-2.0
# The version script of the shared library, written from the release markers of the public
# header. Every function the library exports is declared there with
# KORVELSECURITY_API(major, minor), the release that added it (a class's exported members
# carry one each), and goes to the version node KORVELSECURITY_<major>.<minor>. The copies of
# that list (the manual's synopsis, the README, the Debian symbols file) are checked by the
# tests in tests/install/, which read the declarations in full; the build only needs each
# marked function's qualified name and node, and a stop where a public function has no marker.
#   cmake -DHEADER=<header> -DVERSION=<project version> -DOUTPUT=<map> -P PublicSurface.cmake
cmake_policy(VERSION 3.25)

function(korvel_write_export_map header project_version output)
  file(READ "${header}" text)
  # Comments and preprocessor lines go, and each statement and brace becomes a list entry.
  string(REGEX REPLACE "/\\*[^*]*\\*+([^/*][^*]*\\*+)*/" " " text "${text}")
  string(REGEX REPLACE "//[^\n]*|(^|\n)[ \t]*#[^\n]*" "\n" text "${text}")
  string(REGEX REPLACE "[ \t\r\n]+" " " text "${text}")
  if(text MATCHES "[][]")
    message(FATAL_ERROR "${header}: brackets are not part of the C++ read here")
  endif()
  string(REPLACE "{" "{;" text "${text}")
  string(REPLACE "}" ";};" text "${text}")

  set(scope "|public")  # the innermost scope, qualified name|access; "-|-" in a body
  set(outer "")
  set(names "")
  set(nodes "")
  foreach(statement IN LISTS text)
    string(STRIP "${statement}" statement)
    if(statement STREQUAL "}")
      list(POP_BACK outer scope)
      continue()
    endif()
    string(REGEX REPLACE "[|].*$" "" qualifier "${scope}")
    if(NOT qualifier STREQUAL "-" AND statement MATCHES "^(public|private|protected) *: *(.*)$")
      set(statement "${CMAKE_MATCH_2}")
      set(scope "${qualifier}|${CMAKE_MATCH_1}")
    endif()
    if(statement MATCHES "{$")
      list(APPEND outer "${scope}")
      set(scope "-|-")
      if(NOT qualifier STREQUAL "-" AND statement MATCHES "^namespace ([A-Za-z_][A-Za-z0-9_]*) *{$")
        string(REGEX REPLACE "^::" "" scope "${qualifier}::${CMAKE_MATCH_1}|public")
      elseif(NOT qualifier STREQUAL "-" AND
             statement MATCHES "(^| )(class|struct) ([A-Za-z_][A-Za-z0-9_]*)[^(]*{$")
        set(scope "${qualifier}::${CMAKE_MATCH_3}|public")
        if(CMAKE_MATCH_2 STREQUAL "class")
          set(scope "${qualifier}::${CMAKE_MATCH_3}|private")
        endif()
      endif()
      continue()
    endif()
    if(NOT statement MATCHES "\\(" OR NOT qualifier MATCHES "^KorvelSecurity(::|$)"
       OR statement MATCHES "= *(delete|default) *$")
      continue()
    endif()
    if(statement MATCHES "^KORVELSECURITY_API *\\( *([0-9]+) *, *([0-9]+) *\\) *([^(]*)\\(")
      set(node KORVELSECURITY_${CMAKE_MATCH_1}.${CMAKE_MATCH_2})
      if(NOT CMAKE_MATCH_3 MATCHES "(~?[A-Za-z_][A-Za-z0-9_]*|operator *[^ A-Za-z0-9_]+) *$")
        message(FATAL_ERROR "${header}: no function name in '${statement}'")
      endif()
      string(REPLACE " " "" name "${qualifier}::${CMAKE_MATCH_1}")
      list(APPEND names "${name}")
      list(APPEND nodes ${node})
    elseif(statement MATCHES "KORVELSECURITY_API")
      message(FATAL_ERROR "${header}: cannot read the marker of '${statement}'")
    elseif(NOT scope MATCHES "[|]private$")
      message(FATAL_ERROR "${header}: '${statement}' has no release marker "
                          "KORVELSECURITY_API(major, minor): it would not be exported")
    endif()
  endforeach()
  if(NOT names)
    message(FATAL_ERROR "${header}: no function carries a release marker")
  endif()

  # ld's version scripts take letters, digits, _ and :: in a name, and glob characters: a
  # destructor's ~ or an operator's sign is matched by ?. A pattern must not also match a
  # function of another node.
  set(patterns "")
  foreach(name node IN ZIP_LISTS names nodes)
    string(REGEX REPLACE "[^A-Za-z0-9_:]" "?" pattern "${name}")
    string(REPLACE "?" "." glob "${pattern}")
    foreach(other other_node IN ZIP_LISTS names nodes)
      if("${other}(" MATCHES "^${glob}" AND NOT node STREQUAL other_node)
        message(FATAL_ERROR "${header}: the pattern ${pattern}* of ${node} would also bind "
                            "${other}, of ${other_node}: rename one of them")
      endif()
    endforeach()
    list(APPEND patterns "${pattern}*")
  endforeach()

  set(all_nodes ${nodes})
  list(REMOVE_DUPLICATES all_nodes)
  list(SORT all_nodes COMPARE NATURAL)
  string(REGEX MATCH "^[0-9]+\\.[0-9]+" released "${project_version}")
  # One node a release, each inheriting the one before, the first making everything else
  # local. Written only when its text changes, so that an edit of the header's comments
  # relinks nothing.
  set(map "/* Written by cmake/PublicSurface.cmake from the header's release markers. */\n")
  set(previous "")
  foreach(node IN LISTS all_nodes)
    string(REGEX REPLACE "^KORVELSECURITY_" "" version "${node}")
    if(version VERSION_GREATER released)
      message(FATAL_ERROR "${header}: a marker names release ${version}, after the project's "
                          "version ${project_version}")
    endif()
    if(NOT previous STREQUAL "")
      string(APPEND map "\n")
    endif()
    string(APPEND map "${node} {\n  global:\n    extern \"C++\" {\n")
    set(written "")
    foreach(pattern node_of IN ZIP_LISTS patterns nodes)
      if(node_of STREQUAL node AND NOT pattern IN_LIST written)
        string(APPEND map "      ${pattern};\n")
        list(APPEND written "${pattern}")
      endif()
    endforeach()
    if(previous STREQUAL "")
      string(APPEND map "    };\n  local:\n    *;\n};\n")
    else()
      string(APPEND map "    };\n} ${previous};\n")
    endif()
    set(previous ${node})
  endforeach()
  file(CONFIGURE OUTPUT "${output}" CONTENT "${map}" @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  korvel_write_export_map("${HEADER}" "${VERSION}" "${OUTPUT}")
endif()
