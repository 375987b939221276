// SPDX-License-Identifier: Apache-2.0
#include "hex_key.h"

#include "failure.h"
#include "hex_text.h"

namespace korvelsec {

namespace {

// Turns key text into exactly the wanted number of raw bytes, or ends in a usage error naming the
// source. The option's text goes through hex_key to hex_value, which strips whitespace, decodes,
// and only then works out why decoding failed.
std::string expected_digits(std::size_t bytes) {
  return "expected " + std::to_string(2 * bytes) + " hex digits (" + std::to_string(bytes) +
         " bytes)";
}

}  // namespace

SecretString hex_value(std::string_view text, std::size_t bytes, const std::string& source,
                       const std::string& hint) {
  const SecretString digits = without_whitespace(text);
  auto value = from_hex(digits.view());
  // An odd digit count also leaves value empty, so only a foreign character counts as not hex.
  // With bytes at 32, 63 digits go on to the next check, which reports 63.
  if (!value && digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    fail_usage(source + ": not hex text, " + expected_digits(bytes) + hint);
  if (!value || value->size() != bytes)
    fail_usage(source + ": " + expected_digits(bytes) + ", got " + std::to_string(digits.size()));
  return std::move(*value);
}

SecretString hex_key(const SecretOption& option, const std::string& other_reader,
                     std::size_t bytes) {
  const SecretString text = option.value(other_reader);
  return hex_value(text.view(), bytes, option.source(),
                   option.from_file() ? "; a raw " + std::to_string(bytes) +
                                            "-byte key file? write it as hex with xxd -p"
                                      : "");
}

}  // namespace korvelsec
