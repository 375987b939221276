#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""End-to-end tests of korvelsec, digest, hmac-sha256 and hmac verify.

    test_digests.py KORVELSEC SOURCE_DIR [unittest arguments, e.g. a test class name]
    test_digests.py --list-groups

The helpers, the arguments and the groups' conventions are korvelsec_support.py's.
"""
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
