// SPDX-License-Identifier: Apache-2.0
// What the library's object code, as the disassembler reads it, must and must not do with
// secrets:
//  - The code alphabet's characters and the hex digits come from secret bytes (codes, the
//    token's AES key written as hex), so the functions that map a byte to its characters take
//    the same path and touch the same memory whatever the byte: no jump or call and no memory
//    operand but the frame's (a load from an address computed from the byte, as a table
//    lookup is, shows its cache line to a neighbour). The rejection of bytes 248-255 is the
//    code generator's caller's and depends on discarded bytes only.
//  - The MAC checks compare with CRYPTO_memcmp, never memcmp or bcmp, whose time tells
//    where the texts first differ: only timing would show the difference, so the calls are
//    read from the code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace {

// Every function of the library's disassembly, by its demangled name: its instructions in
// order, as "mnemonic operands".
std::map<std::string, std::vector<std::string>> functions_of(const std::string& library) {
  // With the relocations: in a static archive a call is not yet resolved ("call 5ce
  // <f+0x3e>", into itself), and the relocation that follows names its target.
  const std::string command = "objdump -d -r -C --no-show-raw-insn '" + library + "' 2>/dev/null";
  std::map<std::string, std::vector<std::string>> functions;
  FILE* dump = popen(command.c_str(), "r");
  if (dump == nullptr) return functions;
  std::vector<std::string>* body = nullptr;
  static const std::regex label(R"(^[0-9a-f]+ <(.*)>:$)");
  static const std::regex relocation(R"(^\s*[0-9a-f]+: R_X86_64_\w+\s+(.+?)(-0x[0-9a-f]+)?$)");
  static const std::regex unresolved(R"(^(call|jmp)\s+[0-9a-f]+ <.*\+0x[0-9a-f]+>$)");
  char line[4096];
  while (std::fgets(line, sizeof line, dump) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    std::smatch m;
    if (std::regex_match(text, m, label)) {
      body = &functions[m[1]];
      continue;
    }
    if (std::regex_match(text, m, relocation)) {
      if (body != nullptr && !body->empty() && std::regex_match(body->back(), unresolved))
        body->back() =
            body->back().substr(0, body->back().find(' ')) + "   0 <" + std::string(m[1]) + ">";
      continue;
    }
    const std::size_t tab = text.find('\t');  // "  offset:\tmnemonic operands"
    if (body != nullptr && tab != std::string::npos) body->push_back(text.substr(tab + 1));
  }
  pclose(dump);
  return functions;
}

// The function a direct call or jump goes to ("call   4a80 <name>"), or "" for any other.
std::string direct_target(const std::string& operands) {
  static const std::regex target(R"(^[0-9a-f]+ <([^+>]*)>$)");
  std::smatch m;
  return std::regex_match(operands, m, target) ? std::string(m[1]) : std::string();
}

// Why an x86-64 instruction (AT&T syntax) could take a path or an address that depends on
// its data, or "". A direct call is followed by the caller (*callee); an unconditional direct
// jump goes the same way whatever the data.
std::string data_dependent(const std::string& insn, std::string* callee = nullptr) {
  std::istringstream words(insn);
  std::string mnemonic, operands;
  words >> mnemonic;
  std::getline(words >> std::ws, operands);
  const bool is_call = mnemonic.rfind("call", 0) == 0;
  if (is_call || mnemonic == "jmp") {
    const std::string target = direct_target(operands);
    if (target.empty()) return "an indirect jump or call, or one into a function's middle";
    if (is_call && callee != nullptr) *callee = target;
    return "";
  }
  if (mnemonic[0] == 'j' || mnemonic.rfind("loop", 0) == 0) return "a conditional jump";
  if (mnemonic.rfind("div", 0) == 0 || mnemonic.rfind("idiv", 0) == 0)
    return "a division, whose time depends on its operands";
  if (mnemonic == "lea" || mnemonic.rfind("nop", 0) == 0) return "";  // no memory is read
  // A memory operand: (base,index,scale) after an optional displacement. Only the frame
  // (%rsp, %rbp) and fixed addresses (%rip) are outside the data's reach.
  static const std::regex memory(R"(\(([^)]*)\))");
  static const std::regex frame_only(R"(^%(rsp|rbp|rip)$)");
  for (std::sregex_iterator m(operands.begin(), operands.end(), memory), end; m != end; ++m)
    if (!std::regex_match(std::string((*m)[1]), frame_only))
      return "a memory operand at a computed address";
  return "";
}

// Checks the function and, as an unoptimised build calls even inline helpers, every function
// it calls, up to its ret.
void expect_data_independent(const std::map<std::string, std::vector<std::string>>& functions,
                             const std::string& name, int depth = 0) {
  SCOPED_TRACE(name);
  const auto found = functions.find(name);
  ASSERT_NE(functions.end(), found) << name << " not found in " << KORVEL_LIBRARY_FILE;
  ASSERT_LT(depth, 4) << "calls nested too deep to follow";
  std::string listing;
  for (const std::string& insn : found->second) listing += "  " + insn + "\n";
  bool returned = false;
  for (const std::string& insn : found->second) {
    std::string callee;
    EXPECT_EQ("", data_dependent(insn, &callee)) << insn << "\nin\n" << listing;
    if (!callee.empty()) expect_data_independent(functions, callee, depth + 1);
    if (insn.rfind("ret", 0) == 0) {
      returned = true;
      break;
    }
  }
  EXPECT_TRUE(returned) << "no ret in\n" << listing;
}

// The library's functions, read once a test; the reading is written for x86-64, and a
// sanitizer build adds checks of its own to every function.
class ObjectCode : public testing::Test {
 protected:
  void SetUp() override {
#ifndef __x86_64__
    GTEST_SKIP() << "the reading of the object code is written for x86-64";
#endif
#ifdef KORVEL_SANITIZED
    GTEST_SKIP() << "a sanitizer build adds checks of its own to every function";
#endif
    functions = functions_of(KORVEL_LIBRARY_FILE);
  }
  std::map<std::string, std::vector<std::string>> functions;
};

TEST_F(ObjectCode, CodeCharHasNoBranchAndNoComputedLoad) {
  expect_data_independent(functions, "korvel::code_char(unsigned int)");
}

TEST_F(ObjectCode, HexDigitsHaveNoBranchAndNoComputedLoad) {
  expect_data_independent(functions, "korvel::hex_digits(unsigned int, unsigned int)");
}

// The functions a function's instructions call or jump to directly, by name ("memcmp@plt"
// for one outside the library).
std::vector<std::string> callees(const std::vector<std::string>& body) {
  std::vector<std::string> names;
  for (const std::string& insn : body) {
    std::istringstream words(insn);
    std::string mnemonic, operands;
    words >> mnemonic;
    std::getline(words >> std::ws, operands);
    // Demangled names hold '<' and '>' of their own; a jump into a function's middle ends
    // in "+0x...".
    static const std::regex target(R"(^[0-9a-f]+ <(.*)>$)");
    static const std::regex middle(R"(\+0x[0-9a-f]+$)");
    std::smatch m;
    if ((mnemonic.rfind("call", 0) == 0 || mnemonic == "jmp") &&
        std::regex_match(operands, m, target) && !std::regex_search(std::string(m[1]), middle))
      names.push_back(m[1]);
  }
  return names;
}

// The function whose demangled name starts with prefix (its parameters spelled out by the
// demangler).
const std::vector<std::string>* function_named(
    const std::map<std::string, std::vector<std::string>>& functions, const std::string& prefix) {
  for (const auto& [name, body] : functions)
    if (name.rfind(prefix, 0) == 0) return &body;
  return nullptr;
}

bool is_plain_compare(const std::string& callee) {
  for (const char* name : {"memcmp", "bcmp", "__memcmp_chk", "strcmp", "strncmp"})
    if (callee == std::string(name) + "@plt" || callee == name) return true;
  return false;
}

TEST_F(ObjectCode, MacChecksCompareWithCryptoMemcmpOnly) {
  const auto* compare = function_named(functions, "korvel::hex_matches(");
  ASSERT_NE(nullptr, compare) << "korvel::hex_matches not found in " << KORVEL_LIBRARY_FILE;
  const std::vector<std::string> called = callees(*compare);
  EXPECT_TRUE(std::any_of(called.begin(), called.end(), [](const std::string& c) {
    return c == "CRYPTO_memcmp@plt" || c == "CRYPTO_memcmp";
  })) << "the MAC comparison does not call CRYPTO_memcmp";
  // The checks themselves, and what they compare through.
  for (const char* check : {"KorvelSecurity::HmacSHA256Verify(",
                            "KorvelSecurity::DigestStream::Verify(", "korvel::hex_matches("}) {
    SCOPED_TRACE(check);
    const auto* body = function_named(functions, check);
    ASSERT_NE(nullptr, body) << "not found in " << KORVEL_LIBRARY_FILE;
    for (const std::string& callee : callees(*body))
      EXPECT_FALSE(is_plain_compare(callee)) << "calls " << callee;
  }
  for (const char* check :
       {"KorvelSecurity::HmacSHA256Verify(", "KorvelSecurity::DigestStream::Verify("}) {
    const std::vector<std::string> through = callees(*function_named(functions, check));
    EXPECT_TRUE(
        std::any_of(through.begin(), through.end(),
                    [](const std::string& c) { return c.rfind("korvel::hex_matches(", 0) == 0; }))
        << check << " does not compare through korvel::hex_matches";
  }
}

// The checker itself: what it must refuse, and what it must let pass.
TEST(ObjectCodeChecker, TellsTableLookupsBranchesAndCallsApart) {
  for (const char* bad : {"movzbl (%rax,%rdi,1),%eax", "movzbl 0x0(,%rdi,1),%eax",
                          "mov    (%rdx),%eax", "ja     1f <f+0x1f>", "jmp    *%rax",
                          "call   *0x8(%rax)", "jmp    4a0 <f+0x10>", "divl   %ecx"})
    EXPECT_NE("", data_dependent(bad)) << bad;
  for (const char* good :
       {"lea    0x30(%rax,%rdi,1),%eax", "imul   %rax,%rdx", "mov    -0x14(%rbp),%eax",
        "lock addq $0x1,0x0(%rip)", "cmovb  %edx,%eax", "sar    $0x1f,%eax", "nopl   0x0(%rax)",
        "call   4a80 <korvel::mask_lt(unsigned int, unsigned int)>"})
    EXPECT_EQ("", data_dependent(good)) << good;
  EXPECT_EQ(
      (std::vector<std::string>{"memcmp@plt", "korvel::f(int)", "g(std::vector<int> const&)"}),
      callees({"call   1030 <memcmp@plt>", "mov    %eax,%edx", "jmp    4a80 <korvel::f(int)>",
               "call   *%rax", "jne    4a90 <korvel::f(int)+0x10>",
               "call   5810 <g(std::vector<int> const&)>",
               "jmp    58bc <g(std::vector<int> const&)+0x3c>"}));
  EXPECT_TRUE(is_plain_compare("memcmp@plt"));
  EXPECT_TRUE(is_plain_compare("bcmp@plt"));
  EXPECT_FALSE(is_plain_compare("CRYPTO_memcmp@plt"));
}

}  // namespace
