// SPDX-License-Identifier: Apache-2.0
// Preloaded into the tool by the temporary-name test: the library's generator always fails,
// as it does where the kernel refuses every source of randomness.
#include <KorvelSecurity.h>

namespace KorvelSecurity {

std::string RandCode(int) { return ""; }

}  // namespace KorvelSecurity
