// SPDX-License-Identifier: Apache-2.0
// A seccomp filter that plays a sandbox forbidding getrandom(2).
#ifndef KORVEL_TESTS_SECCOMP_FILTER_H
#define KORVEL_TESTS_SECCOMP_FILTER_H

namespace korvel_test {

// Makes getrandom fail with err on the calling thread and the threads it creates, for the
// rest of their lives. False when the filter cannot be installed (no seccomp, or a tool such
// as valgrind in the way).
bool refuse_getrandom(int err);

}  // namespace korvel_test

#endif
