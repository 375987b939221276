// SPDX-License-Identifier: Apache-2.0
// The owning pointer behind each public class (an Impl that wipes what it holds when it is
// destroyed): a move hands it over and leaves the source empty, a move-assignment destroys
// the target's own first.
#ifndef KORVEL_COMMON_PIMPL_H
#define KORVEL_COMMON_PIMPL_H

namespace korvel {

template <typename Impl>
Impl* take_impl(Impl*& from) noexcept {
  Impl* impl = from;
  from = nullptr;
  return impl;
}

template <typename Impl>
void move_impl(Impl*& to, Impl*& from) noexcept {
  if (&to == &from) return;
  delete to;
  to = take_impl(from);
}

}  // namespace korvel

#endif
