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
                    self.assert_refused(tool.run_piped(["yes"], args, self.MEMORY), limit_text)
                    continue
                with open(stdin, "rb") as source:
                    result = tool.run_limited(args, source, self.MEMORY)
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


class EmptyNames(KorvelsecCase):
    """An empty file name names no file, as it does for cat and md5sum: only "-", or no name,
    is standard input. An empty input name fails as a missing file does (exit 1); an empty
    name for an option's file (a key, the associated data, an image) is a usage error (exit
    2), as an empty -o is: "$KEY_FILE" unset must not read the terminal or drop the file.
    Standard input holds data throughout, and nothing of it comes out."""

    STDIN = b"data on standard input\n"

    def test_an_empty_input_name_is_a_missing_file(self):
        key = ["--key", "k"]
        hex_key = ["--key-hex", "00" * 32]
        iv = ["--iv-hex", "00" * 16]
        mac = ["--mac", "0" * 64]
        out = ["-o", "-"]
        # (arguments before the name, exit status: hmac verify says 2 when it cannot check)
        rows = [
            (["base64", "encode", *out], 1), (["base64", "decode", *out], 1),
            (["aes128", "encrypt", *key, *out], 1), (["aes128", "decrypt", *key, *out], 1),
            (["aes256", "encrypt", *hex_key, *iv, *out], 1),
            (["aes256", "decrypt", *hex_key, *iv, *out], 1),
            (["gcm", "seal", *hex_key, *out], 1), (["gcm", "open", *hex_key, *out], 1),
            (["stream", "seal", *hex_key, *out], 1), (["stream", "open", *hex_key, *out], 1),
            (["digest", "md5"], 1), (["digest", "sha1"], 1), (["digest", "sha256"], 1),
            (["hmac-sha256", *key], 1), (["hmac", "verify", *key, *mac], 2),
        ]
        for args, status in rows:
            with self.subTest(args=args):
                result = self.fails(status, "cannot read '': No such file or directory", *args,
                                    "", stdin=self.STDIN)
                self.assertEqual(result.stdout, b"")

    def test_digest_goes_on_past_an_empty_name(self):
        # As md5sum '' FILE: the error for '', the line of the file, exit 1.
        data = self.path("data", b"abc")
        result = self.fails(1, "cannot read '': No such file or directory", "digest", "md5", "",
                            data, stdin=self.STDIN)
        self.assertEqual(result.stdout, f"900150983cd24fb0d6963f7d28e17f72  {data}\n".encode())

    def test_an_empty_option_file_name_is_a_usage_error(self):
        data = self.path("data", b"abc")
        key_file = self.path("key.hex", b"00" * 32 + b"\n")
        rows = [
            ["aes128", "encrypt", "--key-file", "", data],
            ["aes256", "encrypt", "--key-hex-file", "", "--iv-hex", "00" * 16, data],
            ["gcm", "seal", "--key-hex-file", "", data],
            ["gcm", "seal", "--key-hex-file", key_file, "--aad-file", "", data],
            ["gcm", "open", "--key-hex-file", key_file, "--aad-file", "", data],
            ["stream", "seal", "--key-hex-file", key_file, "--aad-file", "", data],
            ["stream", "open", "--key-hex-file", "", data],
            ["hmac-sha256", "--key-file", "", data],
            ["hmac", "verify", "--key-file", "", "--mac", "0" * 64, data],
            ["qr", "seal", "--key-file", "", "--code", "12345678"],
            ["qr", "seal", "--key", "k", "--code-file", ""],
            ["qr", "seal", "--key", "k", "--code", "12345678", "--png", ""],
            ["qr", "seal", "--key", "k", "--code", "12345678", "--svg", ""],
            ["qr", "open", "--key-file", "", "AbCd1234:" + "0" * 64],
        ]
        for args in rows:
            with self.subTest(args=args):
                option = args[args.index("") - 1]
                result = self.fails(2, f"{option}: the file name is empty", *args,
                                    stdin=self.STDIN)
                self.assertEqual(result.stdout, b"")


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
