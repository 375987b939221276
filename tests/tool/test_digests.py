#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""End-to-end tests of korvelsec, digest, hmac-sha256 and hmac verify.

    test_digests.py KORVELSEC SOURCE_DIR [unittest arguments, e.g. a test class name]
    test_digests.py --list-groups

The helpers, the arguments and the groups' conventions are korvelsec_support.py's.
"""
import functools
import hashlib
import os
import re
import subprocess

import korvelsec_support as support
from korvelsec_support import KorvelsecCase


class Digests(KorvelsecCase):
    def test_one_line_per_file_in_sum_tool_form(self):
        a, b = self.path("a", b"abc"), self.path("b", b"")
        out = self.ok("digest", "md5", a, "-", b, stdin=b"abc")
        self.assertEqual(out.decode(), f"900150983cd24fb0d6963f7d28e17f72  {a}\n"
                                       "900150983cd24fb0d6963f7d28e17f72  -\n"
                                       f"d41d8cd98f00b204e9800998ecf8427e  {b}\n")

    def test_lines_are_the_sum_tools_lines(self):
        # What `md5sum f | diff - <(korvelsec digest md5 f)` compares; and -c reads them back
        # (it takes either case, so upper-case digits check too).
        files = [self.path(n, c) for n, c in (("empty", b""), ("abc", b"abc"),
                                              ("bytes", bytes(range(256)) * 9))]
        for algorithm in ("md5", "sha1", "sha256"):
            with self.subTest(algorithm=algorithm):
                ours = self.ok("digest", algorithm, *files)
                theirs = subprocess.run([f"{algorithm}sum", *files], capture_output=True,
                                        check=True).stdout
                self.assertEqual(ours, theirs)
                upper = re.sub(rb"^[0-9a-f]+", lambda m: m.group(0).upper(), ours, flags=re.M)
                for lines in (ours, upper):
                    check = subprocess.run([f"{algorithm}sum", "-c", self.path("sums", lines)],
                                           capture_output=True)
                    self.assertEqual(check.returncode, 0, check.stdout + check.stderr)

    def test_unreadable_file_does_not_stop_the_others(self):
        a, missing = self.path("a", b"abc"), self.path("missing")
        result = self.fails(1, "missing", "digest", "sha256", missing, a)
        self.assertEqual(result.stdout.decode(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb4"
                                                 f"10ff61f20015ad  {a}\n")
        out = self.path("sums")
        self.fails(1, "missing", "digest", "sha256", a, missing, "-o", out)
        self.assertFalse(os.path.exists(out), "an output file of only some of the sums")

    def test_awkward_names_are_escaped_as_sha256sum_escapes_them(self):
        forged = "a\n" + "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" + \
            "  trusted.bin"
        names = ["plain", "line\nbreak", "carriage\rreturn", "back\\slash", forged]
        for name in names:
            self.path(name, name.encode())
        ours = self.ok("digest", "sha256", *names, cwd=self.dir)
        theirs = subprocess.run(["sha256sum", *names], capture_output=True, cwd=self.dir,
                                check=True).stdout
        self.assertEqual(ours, theirs)
        self.assertEqual(ours.count(b"\n"), len(names), "a name forged a line")
        sums = self.path("sums", ours)
        check = subprocess.run(["sha256sum", "-c", sums], capture_output=True, cwd=self.dir)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertEqual(check.stdout.count(b": OK\n"), len(names))


class LargeDigests(KorvelsecCase):
    """Digests stream their files: MD5 and SHA-1 of a 5 GiB sparse file (past the 2 GiB an int
    count holds, and past 4 GiB) are md5sum's and sha1sum's, and so is SHA-256 of 3 GiB."""

    labels = ("large",)

    # Zeros, then "tail!" as the last 5 bytes; the digests are GNU coreutils 9.1's md5sum,
    # sha1sum and sha256sum of those files, kept here so that the test hashes its gigabytes once.
    SPARSE_FILES = (
        ("md5", 5 << 30, "db39841f56106052762e3f0c944cafeb"),
        ("sha1", 5 << 30, "f52c83da6f7677fe82fd7411840c5ae53eee3105"),
        ("sha256", 3 << 30, "ad69cb79ea4e2abc33c18c7483dbd15142db160d0623495669918a75c64d881b"),
    )

    def test_sparse_files_past_four_gib(self):
        for algorithm, size, digest in self.SPARSE_FILES:
            with self.subTest(algorithm=algorithm):
                sparse = self.path("sparse")
                with open(sparse, "wb") as f:
                    f.seek(size - 5)
                    f.write(b"tail!")
                self.assertEqual(self.ok("digest", algorithm, sparse),
                                 f"{digest}  {sparse}\n".encode())
                os.unlink(sparse)


class DigestChecks(KorvelsecCase):
    """digest ALGORITHM --check against the real md5sum, sha1sum and sha256sum -c of GNU
    coreutils, run beside it on the same lists in the same folder: standard output, standard
    error (the program's name replaced) and exit status alike."""

    FILES = {"a": b"abc", "sp ace": b"spaces", "*star": b"star", "back\\slash": b"bs",
             "line\nbreak": b"lf", "it's": b"quote", "col:on": b"colon", "empty": b""}

    def setUp(self):
        super().setUp()
        for name, content in self.FILES.items():
            self.path(name, content)
        os.mkdir(self.path("folder"))
        # Unreadable but to root: "Permission denied" where the groups run unprivileged.
        os.chmod(self.path("empty"), 0)

    def digest_of(self, algorithm, name):
        return hashlib.new(algorithm, self.FILES[name]).hexdigest()

    def lists(self, algorithm):
        """(case, list bytes, arguments before the list, the list on standard input)"""
        d = functools.partial(self.digest_of, algorithm)
        tag = {"md5": "MD5", "sha1": "SHA1", "sha256": "SHA256"}[algorithm]
        wrong = "0" * len(d("a"))
        backslash, line_break = d("back\\slash"), d("line\nbreak")
        good = f"{d('a')}  a\n{d('sp ace')}  sp ace\n{d('empty')}  empty\n"
        bad = f"{d('a')}  a\n{wrong}  sp ace\n{wrong}  empty\n"
        malformed = f"{d('a')}  a\nnot a checksum\n{d('a')[:-1]}  a\n{d('a')}0  a\n" \
                    f"\n# a comment\n{d('a')} a\n{d('a')}\n{tag}(a) {d('a')}\n"
        return [
            ("good", good, [], False),
            ("bad", bad, [], False),
            ("missing", f"{d('a')}  a\n{d('a')}  nowhere\n{d('a')}  folder\n", [], False),
            ("unreadable", f"{d('empty')}  empty\n{d('a')}  a\n", [], False),
            ("malformed lines", malformed, [], False),
            ("malformed lines warned", malformed, ["--warn"], False),
            ("malformed lines strict", malformed, ["--strict"], False),
            ("only malformed lines", "garbage\n\n", [], False),
            ("empty list", "", [], False),
            ("list from standard input", good, [], True),
            ("standard input named in it", f"{d('a')}  -\n", [], True),
            ("binary mode", f"{d('*star')} **star\n{d('a')} *a\n", [], False),
            ("upper case, tabs, CRLF", f"\t{d('a').upper()}  a\r\n  {d('a')}\t a\n", [], False),
            ("escaped names", f"\\{backslash}  back\\\\slash\n"
                              f"\\{line_break}  line\\nbreak\n"
                              f"\\{wrong}  line\\nbreak\n\\{d('a')}  bad\\escape\n", [], False),
            ("escaped missing", f"\\{d('a')}  gone\\nname\n{d('a')}  gone\\name\n", [], False),
            ("quoted names", f"{d('a')}  it's\n{d('a')}  col:on\n{d('a')}  sp  ace\n", [],
             False),
            ("BSD tags", f"{tag} (a) = {d('a')}\n{tag} (sp ace)={d('sp ace')}\n"
                         f"{tag}(a) = {wrong}\n{tag} (a) = {d('a')[1:]}\n", [], False),
            ("reversed form", f"{d('a')} a\n{d('a')}  sp ace\n", [], False),
            ("quiet", bad, ["--quiet"], False),
            ("status", bad, ["--status"], False),
            ("status of a good list", good, ["--status"], False),
            ("last of quiet, status, warn wins", malformed, ["--status", "--warn"], False),
            ("ignore missing", f"{d('a')}  a\n{d('a')}  nowhere\n", ["--ignore-missing"],
             False),
            ("nothing verified", f"{d('a')}  nowhere\n", ["--ignore-missing"], False),
        ]

    def compare(self, algorithm, args, stdin):
        theirs = subprocess.run([f"{algorithm}sum", "-c", *args], input=stdin,
                                capture_output=True, cwd=self.dir, env={**os.environ, "LC_ALL": "C"})
        ours = support.run("digest", algorithm, "-c", *args, stdin=stdin, cwd=self.dir)
        program = f"korvelsec digest {algorithm}:".encode()
        self.assertEqual(
            (ours.returncode, ours.stdout, ours.stderr),
            (theirs.returncode, theirs.stdout,
             theirs.stderr.replace(f"{algorithm}sum:".encode(), program)))

    def test_agrees_with_the_sum_tools(self):
        for algorithm in ("md5", "sha1", "sha256"):
            for case, text, args, from_stdin in self.lists(algorithm):
                with self.subTest(algorithm=algorithm, case=case):
                    if from_stdin:
                        self.compare(algorithm, args, text.encode())
                    else:
                        self.path("SUMS", text.encode())
                        self.compare(algorithm, [*args, "SUMS"], b"")

    def test_several_lists_and_unreadable_ones(self):
        good = f"{self.digest_of('sha256', 'a')}  a\n"
        self.path("one", good.encode())
        self.path("two", good.replace("  a", "  nowhere").encode())
        for lists in (["one", "one"], ["one", "nolist", "one"], ["folder", "one"],
                      ["two", "-", "one"]):
            with self.subTest(lists=lists):
                self.compare("sha256", lists, good.encode())

    def test_lists_written_by_digest_check_here(self):
        names = [name for name in self.FILES if name != "empty"]  # the unreadable one
        lines = self.ok("digest", "sha1", *names, cwd=self.dir)
        out = self.ok("digest", "sha1", "-c", stdin=lines, cwd=self.dir)
        self.assertEqual(out.count(b": OK\n"), len(names))

    def test_check_options_need_check(self):
        for option in ("--quiet", "--status", "--warn", "--strict", "--ignore-missing"):
            with self.subTest(option=option):
                self.fails(2, "--check", "digest", "sha256", option, stdin=b"")
        self.fails(2, "--output", "digest", "sha256", "-c", "-o", self.path("out"), stdin=b"")


class MacChecks(KorvelsecCase):
    """hmac verify: status 0 for the input's MAC in either case, 1 for any other, 2 for text
    that is no MAC and for an input or a key that cannot be read."""

    def test_verify(self):
        data = self.path("data", b"what do ya want for nothing?")
        # RFC 4231 test case 2.
        mac = "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"
        self.assertEqual(self.ok("hmac-sha256", "--key", "Jefe", data).decode(), mac + "\n")
        self.assertEqual(self.ok("hmac", "verify", "--key", "Jefe", "--mac", mac, data), b"")
        self.ok("hmac", "verify", "--key", "Jefe", "--mac", mac.upper(), data)
        self.ok("hmac", "verify", "--key", "Jefe", "--mac", mac,
                stdin=b"what do ya want for nothing?")
        changed = mac[:63] + ("0" if mac[63] != "0" else "1")
        for key, given in (("Jefe", changed), ("jefe", mac)):
            with self.subTest(key=key, mac=given):
                self.fails(1, "does not match", "hmac", "verify", "--key", key, "--mac", given,
                           data)
        for given in (mac[:63], mac + "0", "g" + mac[1:]):
            with self.subTest(mac=given):
                self.fails(2, "--mac", "hmac", "verify", "--key", "Jefe", "--mac", given, data)

    def test_what_cannot_be_checked_is_not_a_mismatch(self):
        # As cmp: 1 says the MAC differs, 2 that there was trouble; a script that takes 1 for
        # a forgery must not get it for an input or a key it could not read.
        data = self.path("data", b"what do ya want for nothing?")
        mac = ["--mac", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"]
        missing = self.path("missing")
        rows = [
            (["--key", "Jefe", missing], "cannot read"),
            (["--key", "Jefe", self.dir], "Is a directory"),
            (["--key-file", missing, data], "cannot read"),
            (["--key-file", self.dir, data], "Is a directory"),
            (["--key-file", "/dev/zero", data], "too large"),
        ]
        for args, fragment in rows:
            with self.subTest(args=args):
                self.fails(2, fragment, "hmac", "verify", *mac, *args)
        if support.is_root():
            return  # root reads a file whatever its mode
        unreadable = self.path("unreadable", b"what do ya want for nothing?")
        os.chmod(unreadable, 0)
        self.fails(2, "Permission denied", "hmac", "verify", "--key", "Jefe", *mac, unreadable)


if __name__ == "__main__":
    support.main(globals())
