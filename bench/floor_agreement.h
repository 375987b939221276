// SPDX-License-Identifier: Apache-2.0
// The floor's agreement with the library on edge cases: malformed Base64, wrong keys, damaged
// ciphertexts, bad arguments, key and message lengths around the block sizes.
#ifndef KORVEL_BENCH_FLOOR_AGREEMENT_H
#define KORVEL_BENCH_FLOOR_AGREEMENT_H

namespace bench {

// Prints each disagreement and a summary line to stderr; returns their number.
int check_floor_agreement();

}  // namespace bench

#endif
