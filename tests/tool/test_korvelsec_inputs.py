#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""End-to-end tests of what korvelsec reads and how it names it: the small inputs (key files,
qr open's token text) have a size limit, and names in messages send the terminal no control.

    test_korvelsec_inputs.py KORVELSEC SOURCE_DIR [unittest arguments, e.g. a test class name]
    test_korvelsec_inputs.py --list-groups

The helpers and the conventions are korvelsec_support.py's.
"""
import hashlib
import hmac
import os
import resource
import subprocess

import korvelsec_support as tool
from korvelsec_support import TOKEN_GOOD, TOKEN_GOOD_CODE, KorvelsecCase


class InputLimits(KorvelsecCase):
    """A key file and the token text qr open reads from standard input hold at most 4096
    bytes. Anything longer is refused naming the limit, before a larger regular file is read
    at all and after one byte past the limit of anything else: /dev/zero, a pipe that never
    ends and a 1 GiB file all end in a data segment far smaller than themselves."""

    LIMIT = 4096
    MEMORY = 64 * 1024 * 1024  # RLIMIT_DATA (ulimit -d) of the runs

    def run_limited(self, args, stdin):
        def limit():
            # A sanitizer's shadow memory alone is larger.
            if not tool.sanitized():
                resource.setrlimit(resource.RLIMIT_DATA, (self.MEMORY, self.MEMORY))

        return subprocess.run([tool.KORVELSEC, *args], stdin=stdin, capture_output=True,
                              timeout=120, preexec_fn=limit)

    def assert_refused(self, result, limit_text):
        message = result.stderr.decode(errors="replace")
        self.assertEqual(result.returncode, 1, message)
        self.assertRegex(message, r"\Akorvelsec[a-z0-9 -]*: [^\n]+: too large, [^\n]+\n\Z")
        self.assertIn(f"{limit_text} at most {self.LIMIT} bytes", message)
        self.assertEqual(result.stdout, b"")

    def test_endless_and_huge_inputs_are_refused_naming_the_limit(self):
        huge = self.path("huge")
        with open(huge, "wb") as f:
            f.truncate(1 << 30)  # sparse: a gigabyte that costs no disk
        data = self.path("data", b"some data")
        keys = "--key-file reads"
        token = "a token text is read from"
        # (arguments, standard input: a file name or "endless" for a pipe that never ends,
        # what the message says reads at most the limit)
        rows = [
            (["aes128", "encrypt", "--key-file", "/dev/zero", data], os.devnull, keys),
            (["aes256", "encrypt", "--key-hex-file", "/dev/zero", "--iv-hex", "00" * 16, data],
             os.devnull, "--key-hex-file reads"),
            (["hmac-sha256", "--key-file", huge, data], os.devnull, keys),
            (["hmac-sha256", "--key-file", "-", data], "endless", keys),
            (["qr", "seal", "--key", "k", "--code-file", "/dev/zero"], os.devnull,
             "--code-file reads"),
            (["qr", "open", "--key-file", "/dev/zero", TOKEN_GOOD], os.devnull, keys),
            (["qr", "open", "--key", "k"], "/dev/zero", token),
            (["qr", "open", "--key", "k"], "endless", token),
            (["qr", "open", "--key", "k"], huge, token),
        ]
        for args, stdin, limit_text in rows:
            with self.subTest(args=args, stdin=stdin):
                if stdin == "endless":
                    writer = subprocess.Popen(["yes"], stdout=subprocess.PIPE)
                    try:
                        result = self.run_limited(args, writer.stdout)
                    finally:
                        writer.kill()
                        writer.wait()
                        writer.stdout.close()
                    self.assert_refused(result, limit_text)
                    continue
                with open(stdin, "rb") as source:
                    result = self.run_limited(args, source)
                    if stdin == huge:
                        # Refused by its size: standard input was not read at all.
                        self.assertEqual(os.lseek(source.fileno(), 0, os.SEEK_CUR), 0)
                self.assert_refused(result, limit_text)

    def test_the_limit_itself_is_taken(self):
        message = b"what do ya want for nothing?"
        key = bytes(hashlib.sha256(bytes([i % 256])).digest()[0] | 1 for i in range(self.LIMIT))
        expected = hmac.new(key, message, hashlib.sha256).hexdigest().encode() + b"\n"
        self.assertEqual(self.ok("hmac-sha256", "--key-file", self.path("key", key),
                                 stdin=message), expected)
        result = tool.run("hmac-sha256", "--key-file", self.path("longer", key + b"\n"),
                          stdin=message)
        self.assert_refused(result, "--key-file reads")

        # A scanner's report: the text, then blanks and line breaks up to the limit.
        text = TOKEN_GOOD.encode() + b"\n"
        padded = text + b" " * (self.LIMIT - len(text))
        self.assertEqual(self.ok("qr", "open", "--key", tool.TOKEN_KEY, stdin=padded),
                         TOKEN_GOOD_CODE + b"\n")
        result = tool.run("qr", "open", "--key", tool.TOKEN_KEY, stdin=padded + b" ")
        self.assert_refused(result, "a token text is read from")


class NameEscapes(KorvelsecCase):
    """A name in a message is escaped as \\xHH where a terminal would take it for a control:
    the C0 controls, DEL, the C1 controls U+0080 to U+009F (0xc2 0x80 to 0xc2 0x9f) and the
    bytes 0x80 to 0x9f outside a UTF-8 character. Every other character and byte is shown as
    it is, so a name in any script reads as it was typed."""

    def test_control_characters_in_names(self):
        # (name, as the message shows it)
        rows = [
            (b"csi-\xc2\x9b31m", b"csi-\\xc2\\x9b31m"),  # U+009B, CSI
            (b"c1-\xc2\x80-\xc2\x9f", b"c1-\\xc2\\x80-\\xc2\\x9f"),  # the ends of the range
            (b"raw-\x9b31m", b"raw-\\x9b31m"),  # CSI as a byte of its own
            (b"raw-\x80\x9f", b"raw-\\x80\\x9f"),
            (b"overlong-\xe0\x82\x9b", b"overlong-\xe0\\x82\\x9b"),  # U+009B in three bytes
            (b"cut-\xc2", b"cut-\xc2"),  # a character cut short: no control in it
            (b"latin1-\xff\x85", b"latin1-\xff\\x85"),
            (b"esc-\x1b[2J-del-\x7f", b"esc-\\x1b[2J-del-\\x7f"),
            # Characters whose bytes hold 0x80-0x9f after the first: U+00A0, U+011B, U+201B,
            # U+1F511.
            (b"nbsp-\xc2\xa0", b"nbsp-\xc2\xa0"),
            ("ě-‛-🔑".encode(), "ě-‛-🔑".encode()),
        ]
        for name, shown in rows:
            with self.subTest(name=name):
                missing = os.path.join(os.fsencode(self.dir), name)
                result = subprocess.run([tool.KORVELSEC, "digest", "sha256", missing],
                                        capture_output=True, timeout=120)
                self.assertEqual(result.returncode, 1, result.stderr)
                expected = b"cannot read " + os.path.join(os.fsencode(self.dir), shown) + b": "
                self.assertIn(expected, result.stderr)
                self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)


if __name__ == "__main__":
    tool.main(globals())
