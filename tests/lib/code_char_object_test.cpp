// SPDX-License-Identifier: Apache-2.0
// The code alphabet's characters come from secret bytes, so the function that maps a byte to
// its character must take the same path and touch the same memory whatever the byte: its
// object code in the shared library, as the disassembler reads it, has no jump or call and no
// memory operand but the frame's (a load from an address computed from the byte, as a table
// lookup is, shows its cache line to a neighbour). The rejection of bytes 248-255 is the
// caller's and depends on discarded bytes only.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KORVEL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KORVEL_SANITIZED 1
#endif
#endif

// The instructions of the function whose demangled name starts with `name`, up to its ret.
std::vector<std::string> instructions_of(const std::string& library, const std::string& name) {
  const std::string command = "objdump -d -C --no-show-raw-insn '" + library + "' 2>/dev/null";
  FILE* dump = popen(command.c_str(), "r");
  std::vector<std::string> body;
  if (dump == nullptr) return body;
  bool inside = false;
  char line[4096];
  while (std::fgets(line, sizeof line, dump) != nullptr) {
    const std::string text(line);
    if (!inside) {
      inside = text.find("<" + name) != std::string::npos && text.find(">:") != std::string::npos;
      continue;
    }
    // "  offset:\tmnemonic operands"
    const std::size_t tab = text.find('\t');
    if (tab == std::string::npos) break;
    std::string insn = text.substr(tab + 1);
    while (!insn.empty() && (insn.back() == '\n' || insn.back() == ' ')) insn.pop_back();
    body.push_back(insn);
    if (insn.rfind("ret", 0) == 0) break;
  }
  pclose(dump);
  return body;
}

// Why an x86-64 instruction (AT&T syntax) could depend on its data in path or address, or "".
std::string data_dependent(const std::string& insn) {
  std::istringstream words(insn);
  std::string mnemonic;
  words >> mnemonic;
  if (mnemonic[0] == 'j' || mnemonic.rfind("call", 0) == 0 || mnemonic.rfind("loop", 0) == 0)
    return "a jump or call";
  if (mnemonic == "div" || mnemonic == "idiv" || mnemonic.rfind("div", 0) == 0 ||
      mnemonic.rfind("idiv", 0) == 0)
    return "a division, whose time depends on its operands";
  if (mnemonic == "lea" || mnemonic.rfind("nop", 0) == 0) return "";  // no memory is read
  // A memory operand: (base,index,scale) after an optional displacement. Only the frame
  // (%rsp, %rbp) and fixed addresses (%rip) are outside the data's reach.
  static const std::regex memory(R"(\(([^)]*)\))");
  std::string operands;
  std::getline(words, operands);
  for (std::sregex_iterator m(operands.begin(), operands.end(), memory), end; m != end; ++m) {
    const std::string inside = (*m)[1];
    static const std::regex frame_only(R"(^%(rsp|rbp|rip)$)");
    if (!std::regex_match(inside, frame_only)) return "a memory operand at a computed address";
  }
  return "";
}

TEST(CodeCharObjectCode, HasNoBranchAndNoComputedLoad) {
#ifndef __x86_64__
  GTEST_SKIP() << "the reading of the object code is written for x86-64";
#endif
#ifdef KORVEL_SANITIZED
  GTEST_SKIP() << "a sanitizer build adds checks of its own to every function";
#endif
  const std::vector<std::string> body =
      instructions_of(KORVEL_LIBRARY_FILE, "korvel::code_char(");
  ASSERT_FALSE(body.empty()) << "korvel::code_char not found in " << KORVEL_LIBRARY_FILE;
  ASSERT_EQ(0u, body.back().rfind("ret", 0)) << "no ret: " << body.back();
  std::string listing;
  for (const std::string& insn : body) listing += "  " + insn + "\n";
  for (const std::string& insn : body)
    EXPECT_EQ("", data_dependent(insn)) << insn << "\nin\n" << listing;
}

// The checker itself: what it must refuse, and what it must let pass.
TEST(CodeCharObjectCode, CheckerTellsTableLookupsAndBranchesFromArithmetic) {
  for (const char* bad : {"movzbl (%rax,%rdi,1),%eax", "movzbl 0x0(,%rdi,1),%eax",
                          "mov    (%rdx),%eax", "ja     1f <f+0x1f>", "call   0 <f>",
                          "divl   %ecx"})
    EXPECT_NE("", data_dependent(bad)) << bad;
  for (const char* good : {"lea    0x30(%rax,%rdi,1),%eax", "imul   %rax,%rdx",
                           "mov    -0x14(%rbp),%eax", "addq   $0x1,0x0(%rip)",
                           "cmovb  %edx,%eax", "sar    $0x1f,%eax", "nopl   0x0(%rax)"})
    EXPECT_EQ("", data_dependent(good)) << good;
}

}  // namespace
