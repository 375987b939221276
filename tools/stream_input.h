// SPDX-License-Identifier: Apache-2.0
// The commands that stream (base64, digest, hmac): an input handed on a piece at a time.
#ifndef KORVELSEC_STREAM_INPUT_H
#define KORVELSEC_STREAM_INPUT_H

#include <string>
#include <string_view>

#include "input.h"
#include "input_name.h"

namespace korvelsec {

// Every piece of the input named name, in order, to feed: memory stays the same whatever the
// input's size.
template <typename Feed>
void stream_input(const std::string& name, Feed&& feed) {
  refuse_empty_name(name);
  InputStream input(name);
  for (std::string_view piece = input.next(); !piece.empty(); piece = input.next()) feed(piece);
}

}  // namespace korvelsec

#endif
