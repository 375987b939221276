// SPDX-License-Identifier: Apache-2.0
// How deep below its caller's frame an HMAC-SHA256 through OpenSSL writes on the stack, for
// the MAC's stack scrub (src/digest/stack_scrub.h): the MAC's OpenSSL calls, made the two ways
// the library makes them (the low-level SHA256_* passes, EVP_MAC), run on a painted stack of
// this program's own, and the deepest byte no longer paint is reported. OpenSSL picks its
// SHA-256 block routine by CPU; OPENSSL_ia32cap picks another (bench/README.md).
// Usage: mac_stack_depth
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/sha.h>
#include <ucontext.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr unsigned char kPaint = 0xEE;
alignas(64) unsigned char g_stack[256 * 1024];
ucontext_t g_caller, g_callee;
void (*g_mac)() = nullptr;
const unsigned char* g_frame = nullptr;

const unsigned char kKey[20] = {1, 2, 3};
const unsigned char kMessage[] = "a short message";

__attribute__((noinline)) void lowlevel_mac() {
  g_frame = static_cast<const unsigned char*>(__builtin_frame_address(0));
  unsigned char pad[64] = {}, inner[32], mac[32];
  std::memcpy(pad, kKey, sizeof kKey);
  SHA256_CTX ctx;
  for (unsigned char& b : pad) b ^= 0x36;
  SHA256_Init(&ctx);
  SHA256_Update(&ctx, pad, sizeof pad);
  SHA256_Update(&ctx, kMessage, sizeof kMessage);
  SHA256_Final(inner, &ctx);
  for (unsigned char& b : pad) b ^= 0x36 ^ 0x5c;
  SHA256_Init(&ctx);
  SHA256_Update(&ctx, pad, sizeof pad);
  SHA256_Update(&ctx, inner, sizeof inner);
  SHA256_Final(mac, &ctx);
  asm volatile("" : : "r"(mac), "r"(&ctx) : "memory");
}

__attribute__((noinline)) void evp_mac() {
  g_frame = static_cast<const unsigned char*>(__builtin_frame_address(0));
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_END};
  EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(hmac);
  unsigned char mac[32];
  std::size_t len = 0;
  EVP_MAC_init(ctx, kKey, sizeof kKey, params);
  EVP_MAC_update(ctx, kMessage, sizeof kMessage);
  EVP_MAC_final(ctx, mac, &len, sizeof mac);
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(hmac);
  asm volatile("" : : "r"(mac) : "memory");
}

void run() {
  unsigned char headroom[4096];  // what the switch back writes stays above the MAC's frames
  asm volatile("" : : "r"(headroom) : "memory");
  g_mac();
  asm volatile("" : : "r"(headroom) : "memory");
}

long deepest_write(void (*mac)()) {
  mac();  // the first call binds and fetches; the measured one is a later call
  std::memset(g_stack, kPaint, sizeof g_stack);
  g_mac = mac;
  getcontext(&g_callee);
  g_callee.uc_stack.ss_sp = g_stack;
  g_callee.uc_stack.ss_size = sizeof g_stack;
  g_callee.uc_link = &g_caller;
  makecontext(&g_callee, run, 0);
  swapcontext(&g_caller, &g_callee);
  std::size_t low = 0;
  while (low < sizeof g_stack && g_stack[low] == kPaint) ++low;
  return static_cast<long>(g_frame - (g_stack + low));
}

}  // namespace

int main() {
  std::printf("low-level SHA256_* passes: %ld bytes below the caller's frame\n",
              deepest_write(lowlevel_mac));
  std::printf("EVP_MAC:                   %ld bytes below the caller's frame\n",
              deepest_write(evp_mac));
  return 0;
}
