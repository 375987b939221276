# SPDX-License-Identifier: Apache-2.0
# The reader of the release markers (cmake/PublicSurface.cmake) on small headers: a class
# whose exported members carry a marker each, beside free functions of two releases, must
# give the demangled symbols the linker makes and a version script that binds each to its
# node; headers that would export less than they declare, or bind a function to the wrong
# node, must be refused.
#   cmake -DWORK=<scratch dir> -P check_surface_parser.cmake
# With -DHEADER=<file> -DVERSION=<version>, it only reads that header (the refusals run so).
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/PublicSurface.cmake)
if(DEFINED HEADER)
  korvel_public_surface(${HEADER} ${VERSION} surface)
  return()
endif()

set(failures "")
file(MAKE_DIRECTORY ${WORK})

set(members_header [=[
#include <string>
#define KORVELSECURITY_API(major, minor)
namespace KorvelSecurity {
/* A comment with a declaration in it: KORVELSECURITY_API(9, 9) int Commented(int iNo); */
KORVELSECURITY_API(1, 0) int Free(const unsigned char* pData, int iDataLen);  // a tail
class Session {
 public:
  KORVELSECURITY_API(1, 2) Session();
  KORVELSECURITY_API(1, 2) ~Session();
  KORVELSECURITY_API(1, 2) Session(Session&& other) noexcept;
  KORVELSECURITY_API(1, 2) Session& operator=(Session&& other) noexcept;
  Session(const Session& other) = delete;
  KORVELSECURITY_API(1, 2)
  std::string Seal(std::string strKey, const Session& peer) const;
  KORVELSECURITY_API(1, 2) void Clear();

 private:
  struct Impl;
  void rekey(int iWhich);
  Impl* impl_;
};
KORVELSECURITY_API(1, 1)
std::string Later(std::string& strOut);
}  // namespace KorvelSecurity
]=])
file(WRITE ${WORK}/members.h "${members_header}")
korvel_public_surface(${WORK}/members.h 1.2.0 surface)
set(expected_symbols
  "KorvelSecurity::Free(unsigned char const*, int)"
  "KorvelSecurity::Session::Session()"
  "KorvelSecurity::Session::~Session()"
  "KorvelSecurity::Session::Session(KorvelSecurity::Session&&)"
  "KorvelSecurity::Session::operator=(KorvelSecurity::Session&&)"
  "KorvelSecurity::Session::Seal(std::string, KorvelSecurity::Session const&) const"
  "KorvelSecurity::Session::Clear()"
  "KorvelSecurity::Later(std::string&)")
set(expected_nodes KORVELSECURITY_1.0 KORVELSECURITY_1.2 KORVELSECURITY_1.2 KORVELSECURITY_1.2
  KORVELSECURITY_1.2 KORVELSECURITY_1.2 KORVELSECURITY_1.2 KORVELSECURITY_1.1)
set(expected_calls "Free(pData, iDataLen)" "Session::Session()" "Session::~Session()"
  "Session::Session(other)" "Session::operator=(other)" "Session::Seal(strKey, peer)"
  "Session::Clear()" "Later(strOut)")
set(expected_spelling
  "std::string KorvelSecurity::Session::Seal(std::string strKey,const Session&peer)const")
foreach(check symbols nodes calls)
  string(TOUPPER ${check} upper)
  if(NOT "${surface_${upper}}" STREQUAL "${expected_${check}}")
    string(APPEND failures "\n  ${check}: '${surface_${upper}}'\n  expected '${expected_${check}}'")
  endif()
endforeach()
list(GET surface_SPELLINGS 5 spelling)
if(NOT spelling STREQUAL expected_spelling)
  string(APPEND failures "\n  spelling: '${spelling}', expected '${expected_spelling}'")
endif()

korvel_write_export_map(${WORK}/members.h 1.2.0 ${WORK}/members.map)
file(READ ${WORK}/members.map map)
string(REGEX REPLACE "^/\\*.*\\*/\n" "" map "${map}")
set(expected_map [=[
KORVELSECURITY_1.0 {
  global:
    extern "C++" {
      KorvelSecurity::Free*;
    };
  local:
    *;
};

KORVELSECURITY_1.1 {
  global:
    extern "C++" {
      KorvelSecurity::Later*;
    };
} KORVELSECURITY_1.0;

KORVELSECURITY_1.2 {
  global:
    extern "C++" {
      KorvelSecurity::Session::Session*;
      KorvelSecurity::Session::?Session*;
      KorvelSecurity::Session::operator?*;
      KorvelSecurity::Session::Seal*;
      KorvelSecurity::Session::Clear*;
    };
} KORVELSECURITY_1.1;
]=])
if(NOT map STREQUAL expected_map)
  string(APPEND failures "\n  version script:\n${map}\n  expected:\n${expected_map}")
endif()

# A manual whose synopsis declares the same, the class as the header writes it, against the
# header's declarations; without one member, the synopsis must differ.
set(manual [=[
.TH MEMBERS 3
.SH SYNOPSIS
.nf
.B #include <members.h>
.PP
.B namespace KorvelSecurity {
.BI "int Free(const unsigned char *" pData ", int " iDataLen );
.PP
.B class Session {
.B " public:"
.B "  Session();"
.B "  ~Session();"
.BI "  Session(Session &&" other ") noexcept;"
.BI "  Session &operator=(Session &&" other ") noexcept;"
.BI "  Session(const Session &" other ") = delete;"
.BI "  std::string Seal(std::string " strKey ", const Session &" peer ") const;"
.B "  void Clear();"
.B };
.PP
.BI "std::string Later(std::string &" strOut );
.B }
.fi
.SH DESCRIPTION
.RB [ \-\-no\-such\-option ]
Later; and sooner.
]=])
set(header_spellings ${surface_SPELLINGS})
list(SORT header_spellings)
foreach(case whole without_clear)
  set(text "${manual}")
  if(case STREQUAL "without_clear")
    string(REPLACE ".B \"  void Clear();\"\n" "" text "${text}")
  endif()
  file(WRITE ${WORK}/${case}.3 "${text}")
  korvel_manual_synopsis(${WORK}/${case}.3 synopsis)
  korvel_surface_parse("${synopsis}" manual SOURCE ${WORK}/${case}.3)
  set(manual_spellings ${manual_SPELLINGS})
  list(SORT manual_spellings)
  if(case STREQUAL "whole" AND NOT manual_spellings STREQUAL header_spellings)
    string(APPEND failures "\n  manual synopsis: '${manual_spellings}'\n  header: '${header_spellings}'")
  elseif(case STREQUAL "without_clear" AND manual_spellings STREQUAL header_spellings)
    string(APPEND failures "\n  a synopsis without Clear() reads as the header's")
  endif()
endforeach()

# Headers to refuse: name, the project's version, the message expected, the declarations.
set(refusals
  "unmarked function|1.0.0|has no release marker|KORVELSECURITY_API(1, 0) int A(int iA)@ int B(int iB)@"
  "unmarked public member|1.0.0|has no release marker|class S { public: void f(int iF)@ }@"
  "marker after the release|1.0.0|after the project's version|KORVELSECURITY_API(1, 1) int A(int iA)@"
  "pattern of another node|1.1.0|would also bind|KORVELSECURITY_API(1, 0) int Sha(int iA)@ KORVELSECURITY_API(1, 1) int Sha256(int iA)@"
  "unnamed parameter|1.0.0|every parameter has a name|KORVELSECURITY_API(1, 0) int A(unsigned char)@"
  "no function at all|1.0.0|no function carries a release marker|struct S { int iS@ }@")
foreach(refusal IN LISTS refusals)
  string(REPLACE "|" ";" fields "${refusal}")
  list(GET fields 0 name)
  list(GET fields 1 version)
  list(GET fields 2 expected_message)
  list(GET fields 3 declarations)
  string(REPLACE "@" ";" declarations "${declarations}")
  string(MAKE_C_IDENTIFIER "${name}" file_name)
  file(WRITE ${WORK}/${file_name}.h "namespace KorvelSecurity {\n${declarations}\n}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DHEADER=${WORK}/${file_name}.h -DVERSION=${version}
                          -P ${CMAKE_CURRENT_LIST_FILE}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " err_line "${err}")
  string(FIND "${err_line}" "${expected_message}" at)
  if(rc EQUAL 0 OR at EQUAL -1)
    string(APPEND failures "\n  ${name}: exit ${rc}, expected a refusal with '${expected_message}'"
                           ":\n${err}")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "the release-marker reader:${failures}")
endif()
message(STATUS "the release-marker reader reads classes and free functions and refuses what it must")
