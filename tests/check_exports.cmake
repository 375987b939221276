# Fails unless the defined dynamic symbols of the library are exactly the twelve functions of
# the public header, with their parameter lists.
#   cmake -DNM=<nm> -DLIBRARY=<libkorvelsecurity.so> -P check_exports.cmake
set(expected
  "KorvelSecurity::AES256Decrypt(unsigned char const*, int, unsigned char const*, unsigned char const*, unsigned char*)"
  "KorvelSecurity::Aes256Encrypt(unsigned char const*, int, unsigned char const*, unsigned char const*, unsigned char*)"
  "KorvelSecurity::AesDecrypt(unsigned char const*, int, unsigned char const*, unsigned char*, int*)"
  "KorvelSecurity::AesEncrypt[abi:cxx11](unsigned char const*, int, unsigned char const*)"
  "KorvelSecurity::Base64Decode(unsigned char const*, int, unsigned char*, int*)"
  "KorvelSecurity::Base64Encode[abi:cxx11](unsigned char const*, int)"
  "KorvelSecurity::HmacSHA256Encrypt(std::string, std::string)"
  "KorvelSecurity::Md5Digest[abi:cxx11](unsigned char const*, int)"
  "KorvelSecurity::QRCodeEncrypt(std::string, std::string, std::string&)"
  "KorvelSecurity::RandCode[abi:cxx11](int)"
  "KorvelSecurity::Sha1Digest[abi:cxx11](unsigned char const*, int)"
  "KorvelSecurity::Sha256Encrypt(std::string)")

execute_process(COMMAND ${NM} -D -C --defined-only ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}: ${err}")
endif()

# Lines are "<address> <type> <name>"; names of std::string are spelled out by the demangler.
# A version script with a named node adds an absolute (A) symbol for the node and a @@node
# suffix to each name: the node is no function, so it is neither counted nor compared.
string(REPLACE "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >"
       "std::string" listing "${listing}")
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(found "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *A ")
    continue()
  elseif(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^@]+)(@.*)?$")
    list(APPEND found "${CMAKE_MATCH_1}")
  elseif(NOT line STREQUAL "")
    message(FATAL_ERROR "unexpected nm line: ${line}")
  endif()
endforeach()
list(SORT found)
list(SORT expected)

set(extra ${found})
list(REMOVE_ITEM extra ${expected})
set(missing ${expected})
list(REMOVE_ITEM missing ${found})
if(extra OR missing)
  list(JOIN extra "\n  " extra_text)
  list(JOIN missing "\n  " missing_text)
  message(FATAL_ERROR "dynamic symbols of ${LIBRARY} differ from the twelve functions\n"
                      "exported but not expected:\n  ${extra_text}\n"
                      "expected but not exported:\n  ${missing_text}")
endif()
list(LENGTH found n)
message(STATUS "${n} exported symbols, exactly the public functions")
