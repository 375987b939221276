// SPDX-License-Identifier: Apache-2.0
// Preloaded into the tool by the private-input test: the moment the tool first hands input to
// the library (a box to open, a ciphertext to decrypt, a piece to digest), the file named by
// KORVELSEC_REWRITE_FILE is overwritten with the bytes of KORVELSEC_REWRITE_WITH, or cut to
// nothing when that is empty, as another process writing the file at the worst time would.
// The library's own function then runs on what the tool holds.
#include <KorvelSecurity.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace {

bool rewritten = false;

void rewrite_once() {
  if (rewritten) return;
  rewritten = true;
  const char* target = std::getenv("KORVELSEC_REWRITE_FILE");
  const char* with = std::getenv("KORVELSEC_REWRITE_WITH");
  if (target == nullptr) return;
  const int fd = ::open(target, O_WRONLY);
  if (fd < 0) std::abort();
  if (with == nullptr || *with == '\0') {
    if (::ftruncate(fd, 0) != 0) std::abort();
  } else {
    const int source = ::open(with, O_RDONLY);
    std::vector<char> bytes(1 << 20);
    const ssize_t got = source < 0 ? -1 : ::read(source, bytes.data(), bytes.size());
    if (got < 0 || ::pwrite(fd, bytes.data(), static_cast<std::size_t>(got), 0) != got)
      std::abort();
    ::close(source);
  }
  ::close(fd);
}

template <typename Function>
Function next(const char* name) {
  void* found = dlsym(RTLD_NEXT, name);
  if (found == nullptr) std::abort();
  return reinterpret_cast<Function>(found);
}

}  // namespace

namespace KorvelSecurity {

int Aes256GcmOpen(const unsigned char* pData, int iDataLen, const unsigned char* pAad, int iAadLen,
                  const unsigned char* pKey, unsigned char* pOut) {
  rewrite_once();
  using Open = int (*)(const unsigned char*, int, const unsigned char*, int, const unsigned char*,
                       unsigned char*);
  return next<Open>("_ZN14KorvelSecurity13Aes256GcmOpenEPKhiS1_iS1_Ph")(pData, iDataLen, pAad,
                                                                        iAadLen, pKey, pOut);
}

int AES256Decrypt(const unsigned char* pData, int iDataLen, const unsigned char* pKey,
                  const unsigned char* pIv, unsigned char* pOut) {
  rewrite_once();
  using Decrypt = int (*)(const unsigned char*, int, const unsigned char*, const unsigned char*,
                          unsigned char*);
  return next<Decrypt>("_ZN14KorvelSecurity13AES256DecryptEPKhiS1_S1_Ph")(pData, iDataLen, pKey,
                                                                          pIv, pOut);
}

void DigestStream::Update(const void* pData, std::size_t iDataLen) {
  rewrite_once();
  using Feed = void (*)(DigestStream*, const void*, std::size_t);
  next<Feed>("_ZN14KorvelSecurity12DigestStream6UpdateEPKvm")(this, pData, iDataLen);
}

}  // namespace KorvelSecurity
