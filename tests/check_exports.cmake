# Fails unless the defined dynamic symbols of the library are exactly the public functions of
# the header, with their parameter lists, each bound to the version node of the release that
# added it (the twelve to KORVELSECURITY_1.0, QRCodeDecrypt to KORVELSECURITY_1.1, the members
# of CipherSession to KORVELSECURITY_1.2), and the version nodes are exactly those three. The
# constructors and the destructor are each exported twice (the complete-object and the
# base-object symbol), which demangle alike.
#   cmake -DNM=<nm> -DLIBRARY=<libkorvelsecurity.so> -P check_exports.cmake
set(expected
  "KorvelSecurity::AES256Decrypt(unsigned char const*, int, unsigned char const*, unsigned char const*, unsigned char*)@@KORVELSECURITY_1.0"
  "KorvelSecurity::Aes256Encrypt(unsigned char const*, int, unsigned char const*, unsigned char const*, unsigned char*)@@KORVELSECURITY_1.0"
  "KorvelSecurity::AesDecrypt(unsigned char const*, int, unsigned char const*, unsigned char*, int*)@@KORVELSECURITY_1.0"
  "KorvelSecurity::AesEncrypt[abi:cxx11](unsigned char const*, int, unsigned char const*)@@KORVELSECURITY_1.0"
  "KorvelSecurity::Base64Decode(unsigned char const*, int, unsigned char*, int*)@@KORVELSECURITY_1.0"
  "KorvelSecurity::Base64Encode[abi:cxx11](unsigned char const*, int)@@KORVELSECURITY_1.0"
  "KorvelSecurity::HmacSHA256Encrypt(std::string, std::string)@@KORVELSECURITY_1.0"
  "KorvelSecurity::Md5Digest[abi:cxx11](unsigned char const*, int)@@KORVELSECURITY_1.0"
  "KorvelSecurity::QRCodeEncrypt(std::string, std::string, std::string&)@@KORVELSECURITY_1.0"
  "KorvelSecurity::RandCode[abi:cxx11](int)@@KORVELSECURITY_1.0"
  "KorvelSecurity::Sha1Digest[abi:cxx11](unsigned char const*, int)@@KORVELSECURITY_1.0"
  "KorvelSecurity::Sha256Encrypt(std::string)@@KORVELSECURITY_1.0"
  "KorvelSecurity::QRCodeDecrypt(std::string, std::string, std::string)@@KORVELSECURITY_1.1"
  "KorvelSecurity::CipherSession::CipherSession()@@KORVELSECURITY_1.2"
  "KorvelSecurity::CipherSession::CipherSession(KorvelSecurity::CipherSession&&)@@KORVELSECURITY_1.2"
  "KorvelSecurity::CipherSession::~CipherSession()@@KORVELSECURITY_1.2"
  "KorvelSecurity::CipherSession::operator=(KorvelSecurity::CipherSession&&)@@KORVELSECURITY_1.2"
  "KorvelSecurity::CipherSession::Clear()@@KORVELSECURITY_1.2"
  "KorvelSecurity::CipherSession::AesEncrypt[abi:cxx11](unsigned char const*, int, unsigned char const*)@@KORVELSECURITY_1.2"
  "KorvelSecurity::CipherSession::AesDecrypt(unsigned char const*, int, unsigned char const*, unsigned char*, int*)@@KORVELSECURITY_1.2"
  "KorvelSecurity::CipherSession::Aes256Encrypt(unsigned char const*, int, unsigned char const*, unsigned char const*, unsigned char*)@@KORVELSECURITY_1.2"
  "KorvelSecurity::CipherSession::AES256Decrypt(unsigned char const*, int, unsigned char const*, unsigned char const*, unsigned char*)@@KORVELSECURITY_1.2"
  "KorvelSecurity::CipherSession::QRCodeEncrypt(std::string, std::string, std::string&)@@KORVELSECURITY_1.2"
  "KorvelSecurity::CipherSession::QRCodeDecrypt(std::string, std::string, std::string)@@KORVELSECURITY_1.2")
set(expected_nodes KORVELSECURITY_1.0 KORVELSECURITY_1.1 KORVELSECURITY_1.2)

execute_process(COMMAND ${NM} -D -C --defined-only ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}: ${err}")
endif()

# Lines are "<address> <type> <name>@@<node>"; names of std::string are spelled out by the
# demangler. Each version node is also an absolute (A) symbol of its own name: it is no
# function, and is checked against the list of nodes instead.
string(REPLACE "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >"
       "std::string" listing "${listing}")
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
  message(FATAL_ERROR "dynamic symbols of ${LIBRARY} differ from the public functions\n"
                      "exported but not expected:\n  ${extra_text}\n"
                      "expected but not exported:\n  ${missing_text}")
endif()
if(NOT nodes STREQUAL expected_nodes)
  message(FATAL_ERROR "version nodes of ${LIBRARY}: '${nodes}', expected '${expected_nodes}'")
endif()
list(LENGTH found n)
message(STATUS "${n} exported symbols, exactly the public functions with their version nodes")
