#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""End-to-end tests of korvelsec, base64 encode and decode: text as coreutils and OpenSSL write
it, streamed in bounded memory.

    test_base64.py KORVELSEC SOURCE_DIR [unittest arguments, e.g. a test class name]
    test_base64.py --list-groups

The helpers, the arguments and the groups' conventions are korvelsec_support.py's.
"""
import base64
import os
import resource
import subprocess

import korvelsec_support as support
from korvelsec_support import KorvelsecCase, read, sanitized


class Base64Streams(KorvelsecCase):
    """Base64 as the other tools write and read it, and inputs larger than one piece."""

    SIZES = (1, 57, 58, 100, 1000, 100000)

    def test_wrapped_text_from_coreutils_and_openssl_round_trips(self):
        for size in self.SIZES:
            data = os.urandom(size)
            source = self.path("data", data)
            for tool in (["base64", source], ["openssl", "base64", "-in", source]):
                with self.subTest(tool=tool[0], size=size):
                    text = subprocess.run(tool, capture_output=True, check=True).stdout
                    self.assertEqual(self.ok("base64", "decode", stdin=text), data)
                    self.assertEqual(self.ok("base64", "decode", self.path("text", text)), data)

    def test_wrap_writes_what_coreutils_and_openssl_write(self):
        for size in self.SIZES:
            source = self.path("data", os.urandom(size))
            with self.subTest(size=size):
                self.assertEqual(self.ok("base64", "encode", "--wrap", "76", source),
                                 subprocess.run(["base64", source], capture_output=True,
                                                check=True).stdout)
                self.assertEqual(self.ok("base64", "encode", "--wrap", "64", source),
                                 subprocess.run(["openssl", "base64", "-in", source],
                                                capture_output=True, check=True).stdout)

    def test_inputs_larger_than_a_piece(self):
        data = os.urandom(3 * 1024 * 1024 + 1)
        source = self.path("data", data)
        text = self.ok("base64", "encode", source)
        self.assertEqual(text, base64.b64encode(data) + b"\n")
        self.assertEqual(self.ok("base64", "decode", stdin=text), data)
        wrapped = self.ok("base64", "encode", "--wrap", "76", stdin=data)
        self.assertEqual(self.ok("base64", "decode", stdin=wrapped), data)

    def test_what_is_not_base64_is_named_with_its_line(self):
        rows = [
            (b"Zm9v\nYmFy\nYm!6\n", "line 3: '!' is not a Base64 character"),
            (b"Zm9v\nYm\x00Fy\n", "line 2: the byte 0x00"),
            (b"QQ==QQ==\n", "line 1: '=' before the end"),
            (b"QQ==\nQQ==\n", "line 2: '=' before the end"),
            (b"QUJD\nQUJ\n", "7 Base64 characters"),
        ]
        for text, fragment in rows:
            with self.subTest(text=text):
                out = self.path("out", b"old")
                self.fails(1, fragment, "base64", "decode", "-o", out, stdin=text)
                self.assertEqual(read(out), b"old")


class MemoryBounds(KorvelsecCase):
    """Streaming Base64 stays in bounded memory for any shape of input: a data segment limit
    of 64 MiB (RLIMIT_DATA, ulimit -d) that the tool's work must fit in."""

    LIMIT = 64 * 1024 * 1024

    def decode_within_limit(self, text_path):
        def limit():
            resource.setrlimit(resource.RLIMIT_DATA, (self.LIMIT, self.LIMIT))

        with open(text_path, "rb") as stdin:
            return subprocess.run([support.KORVELSEC, "base64", "decode", "-o", self.path("out")],
                                  stdin=stdin, capture_output=True, timeout=120,
                                  preexec_fn=limit)

    def test_blank_lines_and_one_long_line(self):
        if sanitized():
            self.skipTest("a sanitizer's shadow memory does not fit the limit")
        long_line = b"QUJD" * (12 * 1024 * 1024)
        # (name, text, decoded length)
        rows = [
            ("50 M newlines", b"\n" * 50_000_000, 0),
            ("50 M newlines, then text", b"\n" * 50_000_000 + b"QUJD\n", 3),
            ("one long line", long_line + b"\n", 3 * len(long_line) // 4),
            ("text between blank runs", (b"QUJD" + b"\n" * 1000) * 20000, 60000),
        ]
        for name, text, decoded in rows:
            with self.subTest(name):
                source = self.path("text", text)
                result = self.decode_within_limit(source)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(os.path.getsize(self.path("out")), decoded)
                os.unlink(source)


if __name__ == "__main__":
    support.main(globals())
