#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The public surface and its copies, against the release markers of the public header.

    test_surface.py --source SOURCE_DIR --cmake CMAKE --version PROJECT_VERSION
                    [--library LIB --soname NAME --nm NM --cxxfilt CXXFILT]
                    [unittest arguments, e.g. a group name]

Groups:
  MarkerReader       the reader of the header (surface.py) on small headers with a class, and
                     with faults, and the version script the build links with (src/exports.map)
                     as the reader writes it;
  DocumentedSurface  the manual's synopsis and the README, with fixtures that differ;
  ExportedSymbols    the library's dynamic symbols and the Debian symbols file written from
                     it (needs --library and --soname), and tables with faults.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import surface  # noqa: E402

ARGS = None

MEMBERS_HEADER = """\
#include <string>
#define KORVELSECURITY_API(major, minor)
namespace KorvelSecurity {
/* A comment with a declaration in it: KORVELSECURITY_API(9, 9) int Commented(int iNo); */
KORVELSECURITY_API(1, 0) int Free(const unsigned char* pData, int iDataLen);  // a tail
class Session {
 public:
  KORVELSECURITY_API(1, 2) Session();
  KORVELSECURITY_API(1, 2) ~Session();
  KORVELSECURITY_API(1, 2) Session(Session&& other) noexcept;
  KORVELSECURITY_API(1, 2) Session& operator=(Session&& other) noexcept;
  Session(const Session& other) = delete;
  KORVELSECURITY_API(1, 2)
  std::string Seal(std::string strKey, const Session& peer) const;
  KORVELSECURITY_API(1, 2) void Clear();

 private:
  struct Impl;
  void rekey(int iWhich);
  Impl* impl_;
};
inline constexpr int Size(int iLen) { return iLen < 0 ? 0 : iLen + 1; }
KORVELSECURITY_API(1, 1)
std::string Later(std::string& strOut);
}  // namespace KorvelSecurity
"""

MEMBERS_MAP = """\
KORVELSECURITY_1.0 {
  global:
    extern "C++" {
      KorvelSecurity::Free*;
    };
  local:
    *;
};

KORVELSECURITY_1.1 {
  global:
    extern "C++" {
      KorvelSecurity::Later*;
    };
} KORVELSECURITY_1.0;

KORVELSECURITY_1.2 {
  global:
    extern "C++" {
      KorvelSecurity::Session::Session*;
      KorvelSecurity::Session::?Session*;
      KorvelSecurity::Session::operator?*;
      KorvelSecurity::Session::Seal*;
      KorvelSecurity::Session::Clear*;
    };
} KORVELSECURITY_1.1;
"""

# The same declarations in a manual's synopsis, the class as the header writes it.
MEMBERS_MANUAL = r""".TH MEMBERS 3
.SH SYNOPSIS
.nf
.B #include <members.h>
.PP
.B namespace KorvelSecurity {
.BI "int Free(const unsigned char *" pData ", int " iDataLen );
.BI "constexpr int Size(int " iLen );
.PP
.B class Session {
.B " public:"
.B "  Session();"
.B "  ~Session();"
.BI "  Session(Session &&" other ") noexcept;"
.BI "  Session &operator=(Session &&" other ") noexcept;"
.BI "  Session(const Session &" other ") = delete;"
.BI "  std::string Seal(std::string " strKey ", const Session &" peer ") const;"
.B "  void Clear();"
.B };
.PP
.BI "std::string Later(std::string &" strOut );
.B }
.fi
.SH DESCRIPTION
.RB [ \-\-no\-such\-option ]
Later; and sooner.
"""

MEMBERS_README = """\
# Members

| call | what |
|---|---|
| `Free(pData, iDataLen)` | frees |
| `Later(strOut)` | later |
| `Session::Seal(strKey,peer)` | seals |

`Session` keeps its state.
"""


def read(path):
    with open(path, encoding="utf-8") as source:
        return source.read()


class MarkerReader(unittest.TestCase):
    def test_a_class_and_free_functions_of_three_releases(self):
        declarations = surface.header_surface(MEMBERS_HEADER, "members.h")
        self.assertEqual([d.symbol for d in declarations], [
            "KorvelSecurity::Free(unsigned char const*, int)",
            "KorvelSecurity::Session::Session()",
            "KorvelSecurity::Session::~Session()",
            "KorvelSecurity::Session::Session(KorvelSecurity::Session&&)",
            "KorvelSecurity::Session::operator=(KorvelSecurity::Session&&)",
            "KorvelSecurity::Session::Seal(std::string, KorvelSecurity::Session const&) const",
            "KorvelSecurity::Session::Clear()",
            "KorvelSecurity::Later(std::string&)"])
        self.assertEqual([d.node for d in declarations], ["KORVELSECURITY_1.0"] +
                         ["KORVELSECURITY_1.2"] * 6 + ["KORVELSECURITY_1.1"])
        self.assertEqual([d.call for d in declarations], [
            "Free(pData, iDataLen)", "Session::Session()", "Session::~Session()",
            "Session::Session(other)", "Session::operator=(other)",
            "Session::Seal(strKey, peer)", "Session::Clear()", "Later(strOut)"])
        self.assertEqual(
            declarations[5].spelling,
            "std::string KorvelSecurity::Session::Seal(std::string strKey,const Session&peer)const")

        text = surface.export_map(declarations, "1.2.0", "members.h")
        self.assertEqual(text.split("*/\n", 1)[-1], MEMBERS_MAP)

    def test_the_version_script_the_build_links_with_is_current(self):
        header = os.path.join(ARGS.source, "include", "KorvelSecurity.h")
        stored = os.path.join(ARGS.source, "src", "exports.map")
        expected = surface.export_map(surface.header_surface(read(header), header),
                                      ARGS.version, header)
        self.assertEqual(read(stored), expected,
                         f"{stored} is not the header's: python3 tests/install/surface.py "
                         f"--version {ARGS.version} > src/exports.map")

    def test_no_version_script_of_a_header_it_would_misread_or_export_wrongly(self):
        # name, the project's version, the message expected, the declarations
        refusals = [
            ("unmarked function", "1.0.0", "has no release marker",
             "KORVELSECURITY_API(1, 0) int A(int iA); int B(int iB);"),
            ("unmarked public member", "1.0.0", "has no release marker",
             "class S { public: void f(int iF); };"),
            ("unmarked member of a struct", "1.0.0", "has no release marker",
             "KORVELSECURITY_API(1, 0) int A(int iA); struct S { void f(int iF); };"),
            ("marker after the release", "1.0.0", "after the project's version",
             "KORVELSECURITY_API(1, 1) int A(int iA);"),
            ("pattern of another node", "1.1.0", "would also bind",
             "KORVELSECURITY_API(1, 0) int Sha(int iA); KORVELSECURITY_API(1, 1) int Sha256(int iA);"),
            ("pattern of an earlier node", "1.1.0", "would also bind",
             "KORVELSECURITY_API(1, 1) int Sha(int iA); KORVELSECURITY_API(1, 0) int Sha256(int iA);"),
            ("marker it cannot read", "1.0.0", "cannot read the marker",
             "KORVELSECURITY_API(1) int A(int iA);"),
            ("no function at all", "1.0.0", "no function carries a release marker",
             "struct S { int iS; };"),
            ("only private members", "1.0.0", "no function carries a release marker",
             "class S { void f(int iF); };"),
            ("no function, no class", "1.0.0", "no function carries a release marker", "int iA;"),
            # What the tests could not hold the copies to.
            ("unnamed parameter", "1.0.0", "every parameter has a name",
             "KORVELSECURITY_API(1, 0) int A(unsigned char);"),
            ("unbalanced braces", "1.0.0", "unbalanced braces", "class S { public:"),
        ]
        for name, version, expected, declarations in refusals:
            with self.subTest(name):
                header = f"namespace KorvelSecurity {{\n{declarations}\n}}\n"
                with self.assertRaisesRegex(surface.SurfaceError, expected):
                    surface.export_map(surface.header_surface(header, name), version, name)


class DocumentedSurface(unittest.TestCase):
    def test_the_manual_and_the_readme_agree_with_the_header(self):
        header = os.path.join(ARGS.source, "include", "KorvelSecurity.h")
        manual = os.path.join(ARGS.source, "man", "KorvelSecurity.3")
        readme = os.path.join(ARGS.source, "README.md")
        declarations = surface.header_surface(read(header), header)
        failures = surface.documented_differences(declarations, read(manual), read(readme),
                                                  manual, readme)
        self.assertEqual(failures, [], "the documented interface differs from the header's "
                                       "release markers")

    def test_copies_that_differ_are_found(self):
        declarations = surface.header_surface(MEMBERS_HEADER, "members.h")
        self.assertEqual(
            surface.documented_differences(declarations, MEMBERS_MANUAL, MEMBERS_README), [])
        seal = "std::string KorvelSecurity::Session::Seal(std::string strKey,const Session&peer)const"
        cases = [
            ("a member left out of the synopsis",
             MEMBERS_MANUAL.replace('.B "  void Clear();"\n', ""), MEMBERS_README,
             "in the header, not in the synopsis of the manual: "
             "void KorvelSecurity::Session::Clear()"),
            ("a renamed parameter in the synopsis",
             MEMBERS_MANUAL.replace('" strKey "', '" strKeyText "'), MEMBERS_README,
             f"in the header, not in the synopsis of the manual: {seal}"),
            ("a function in the synopsis only",
             MEMBERS_MANUAL.replace(".B }\n.fi", '.BI "int Extra(int " iA );\n.B }\n.fi'),
             MEMBERS_README,
             "in the synopsis of the manual, not in the header: int KorvelSecurity::Extra(int iA)"),
            ("a row of no function", MEMBERS_MANUAL,
             MEMBERS_README.replace("| `Later", "| `Sooner(strOut)` | soon |\n| `Later"),
             "in the table of the README, not in the header: Sooner(strOut)"),
            ("a free function without its row", MEMBERS_MANUAL,
             MEMBERS_README.replace("| `Later(strOut)` | later |\n", ""),
             "in the header, not in the table of the README: Later(strOut)"),
            ("a member's row with the wrong parameters", MEMBERS_MANUAL,
             MEMBERS_README.replace("strKey,peer", "strKey"),
             "in the table of the README, not in the header: Session::Seal(strKey)"),
            ("the class not named", MEMBERS_MANUAL,
             MEMBERS_README.replace("`Session` keeps", "It keeps"),
             "the class Session is not named in the README"),
            ("no table and no link", MEMBERS_MANUAL, "# Members\n\n`Session` keeps its state.\n",
             "the README has no function table and does not name include/KorvelSecurity.h"),
        ]
        for name, manual, readme, expected in cases:
            with self.subTest(name):
                self.assertIn(expected,
                              surface.documented_differences(declarations, manual, readme))
        linked = "See `include/KorvelSecurity.h` and KorvelSecurity(3). `Session` keeps it.\n"
        self.assertEqual(surface.documented_differences(declarations, MEMBERS_MANUAL, linked), [])


class ExportedSymbols(unittest.TestCase):
    def real_surface(self):
        if not ARGS.library:
            self.skipTest("no --library given")
        header = os.path.join(ARGS.source, "include", "KorvelSecurity.h")
        return surface.header_surface(read(header), header)

    def test_the_dynamic_symbols_are_the_marked_functions_in_their_nodes(self):
        declarations = self.real_surface()
        listing = subprocess.run([ARGS.nm, "-D", "-C", "--defined-only", ARGS.library],
                                 capture_output=True, text=True, check=True).stdout
        self.assertEqual(surface.export_differences(declarations, listing), [],
                         f"dynamic symbols of {ARGS.library}")

    def test_the_debian_symbols_file_lists_them_at_their_releases(self):
        declarations = self.real_surface()
        with tempfile.TemporaryDirectory() as work:
            output = os.path.join(work, "symbols")
            subprocess.run([ARGS.cmake, f"-DNM={ARGS.nm}", f"-DLIBRARY={ARGS.library}",
                            f"-DSONAME={ARGS.soname}", "-DPACKAGE=libkorvelsecurity1",
                            "-DDEV_PACKAGE=libkorvelsecurity-dev", f"-DOUTPUT={output}", "-P",
                            os.path.join(ARGS.source, "packaging", "symbols.cmake")],
                           capture_output=True, text=True, check=True)
            text = read(output)
        self.assertTrue(text.startswith(f"{ARGS.soname} libkorvelsecurity1 #MINVER#\n"), text)

        def demangle(names):
            run = subprocess.run([ARGS.cxxfilt], input="\n".join(names) + "\n",
                                 capture_output=True, text=True, check=True)
            return run.stdout.splitlines()

        self.assertEqual(surface.symbols_file_differences(declarations, text, demangle), [])

    def test_tables_that_differ_are_found(self):
        declarations = surface.header_surface(MEMBERS_HEADER, "members.h")
        nodes = sorted({d.node for d in declarations})
        listing = "".join(f"0000000000000000 A {node}\n" for node in nodes) + "".join(
            f"0000000000001000 T {d.symbol}@@{d.node}\n" for d in declarations)
        self.assertEqual(surface.export_differences(declarations, listing), [])
        listings = [
            ("a helper that leaked out",
             listing + "0000000000001234 T korvel::hex_value(char)@@KORVELSECURITY_1.0\n"),
            ("a function in an earlier node",
             listing.replace("Later(std::string&)@@KORVELSECURITY_1.1",
                             "Later(std::string&)@@KORVELSECURITY_1.0")),
            ("a function not exported",
             listing.replace("0000000000001000 T KorvelSecurity::Free(unsigned char const*, "
                             "int)@@KORVELSECURITY_1.0\n", "")),
            ("a node of its own", listing + "0000000000000000 A KORVELSECURITY_1.3\n"),
        ]
        for name, faulty in listings:
            with self.subTest(name):
                self.assertNotEqual(faulty, listing)
                self.assertTrue(surface.export_differences(declarations, faulty))

        # A symbols file of made-up mangled names, which the demangler here maps back.
        names = {f"_Zf{i}": d.symbol for i, d in enumerate(declarations)}
        nodes_of = {f"_Zf{i}": d.node for i, d in enumerate(declarations)}
        symbols = "lib.so.1 lib1 #MINVER#\n" + "".join(
            f" {node}@{node} {node[len('KORVELSECURITY_'):]}.0\n" for node in nodes) + "".join(
            f" {name}@{nodes_of[name]} {nodes_of[name][len('KORVELSECURITY_'):]}.0\n"
            for name in names)

        def demangle(mangled):
            return [names.get(name, name) for name in mangled]

        self.assertEqual(surface.symbols_file_differences(declarations, symbols, demangle), [])
        files = [
            ("an entry at the wrong release", symbols.replace("@KORVELSECURITY_1.1 1.1.0",
                                                              "@KORVELSECURITY_1.1 1.0.0")),
            ("an entry missing", symbols.replace(" _Zf0@KORVELSECURITY_1.0 1.0.0\n", "")),
            ("a node missing", symbols.replace(" KORVELSECURITY_1.2@KORVELSECURITY_1.2 1.2.0\n",
                                               "")),
        ]
        for name, faulty in files:
            with self.subTest(name):
                self.assertNotEqual(faulty, symbols)
                self.assertTrue(surface.symbols_file_differences(declarations, faulty, demangle))


def main():
    global ARGS
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--source", required=True)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--version", required=True)
    parser.add_argument("--library")
    parser.add_argument("--nm", default="nm")
    parser.add_argument("--soname")
    parser.add_argument("--cxxfilt", default="c++filt")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
