#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""End-to-end tests of korvelsec, the ciphers aes128 and aes256: bytes back unchanged, and the
keys every keyed command takes.

    test_ciphers.py KORVELSEC SOURCE_DIR [unittest arguments, e.g. a test class name]
    test_ciphers.py --list-groups

The helpers, the arguments and the groups' conventions are korvelsec_support.py's.
"""
import re
import subprocess

import korvelsec_support as support
from korvelsec_support import (
    SP800_38A_CIPHER, SP800_38A_IV, SP800_38A_KEY, SP800_38A_PLAIN, TOKEN_GOOD, KorvelsecCase,
    read)


class RoundTrips(KorvelsecCase):
    """Bytes of every kind come back unchanged, through standard streams and through files."""

    SAMPLES = [b"", b"\x00", b"abc", bytes(15), bytes(range(16)), bytes(range(256)) * 3 + b"\x00"]
    CIPHERS = [
        (["aes128", "encrypt", "--key", "k"], ["aes128", "decrypt", "--key", "k"]),
        (["aes256", "encrypt", "--key-hex", "ab" * 32, "--iv-hex", "cd" * 16],
         ["aes256", "decrypt", "--key-hex", "ab" * 32, "--iv-hex", "cd" * 16]),
        (["base64", "encode"], ["base64", "decode"]),
    ]

    def test_through_standard_streams(self):
        for forward, backward in self.CIPHERS:
            for sample in self.SAMPLES:
                with self.subTest(command=forward[0], length=len(sample)):
                    middle = self.ok(*forward, stdin=sample)
                    self.assertEqual(self.ok(*backward, stdin=middle), sample)

    def test_through_files(self):
        sample = self.SAMPLES[-1]
        for forward, backward in self.CIPHERS:
            with self.subTest(command=forward[0]):
                source, middle, back = (self.path(n) for n in ("in", "middle", "back"))
                self.path("in", sample)
                self.assertEqual(self.ok(*forward, source, "-o", middle), b"")
                self.assertEqual(self.ok(*backward, middle, "--output", back), b"")
                with open(back, "rb") as f:
                    self.assertEqual(f.read(), sample)

    def test_hex_output_is_the_raw_output_in_hex(self):
        ciphertext = self.ok("aes128", "encrypt", "--key", "k", stdin=b"\x00\xffz")
        for args, stdin in ((["aes128", "decrypt", "--key", "k"], ciphertext),
                            (["base64", "decode"], b"AP96")):
            with self.subTest(command=args[0]):
                self.assertEqual(self.ok(*args, "--hex", stdin=stdin), b"00ff7a\n")


class KeySources(KorvelsecCase):
    """--key, --key-file and --key-env give every keyed command the same key."""

    def test_every_source_gives_the_same_key(self):
        expected = b"5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843\n"
        message = b"what do ya want for nothing?"
        sources = [
            ["--key", "Jefe"],
            ["--key-file", self.path("plain", b"Jefe")],
            ["--key-file", self.path("line", b"Jefe\n")],
            ["--key-file", self.path("crlf", b"Jefe\r\n")],
            ["--key-env", "KORVEL_TEST_KEY"],
        ]
        for source in sources:
            with self.subTest(source=source):
                out = self.ok("hmac-sha256", *source, stdin=message,
                              env={"KORVEL_TEST_KEY": "Jefe"})
                self.assertEqual(out, expected)

    def test_hex_key_from_file_and_environment(self):
        key_file = self.path("key", SP800_38A_KEY.encode() + b"\n")
        for source in (["--key-hex-file", key_file], ["--key-hex-env", "KORVEL_TEST_KEY"]):
            with self.subTest(source=source):
                out = self.ok("aes256", "decrypt", *source, "--iv-hex", SP800_38A_IV,
                              stdin=SP800_38A_CIPHER, env={"KORVEL_TEST_KEY": SP800_38A_KEY})
                self.assertEqual(out, SP800_38A_PLAIN)

    def test_help_names_the_safer_sources(self):
        for command in (["aes128", "encrypt"], ["aes128", "decrypt"], ["hmac-sha256"],
                        ["qr", "seal"], ["qr", "open"]):
            with self.subTest(command=command):
                text = self.ok(*command, "--help").decode()
                for option in ("--key ", "--key-file", "--key-env", "process lists"):
                    self.assertIn(option, text)


class KeyRules(KorvelsecCase):
    """Keys that would silently mean something else are refused, saying where they came from."""

    def test_empty_keys_are_refused_naming_the_source(self):
        empty, newline = self.path("empty", b""), self.path("newline", b"\n")
        sources = [
            (["--key", ""], "--key: the "),
            (["--key-file", empty], f"--key-file {empty}: {empty} holds no"),
            (["--key-file", newline], f"--key-file {newline}: {newline} holds no"),
            (["--key-env", "KORVEL_EMPTY"], "--key-env KORVEL_EMPTY: environment variable "
                                            "KORVEL_EMPTY is empty"),
        ]
        commands = [["aes128", "encrypt"], ["aes128", "decrypt"], ["hmac-sha256"],
                    ["qr", "seal", "--code", "ABCD1234"], ["qr", "open", TOKEN_GOOD]]
        for command in commands:
            for source, fragment in sources:
                with self.subTest(command=command, source=source):
                    result = self.fails(2, fragment, *command, *source, stdin=b"data",
                                        env={"KORVEL_EMPTY": ""})
                    self.assertIn(b"empty", result.stderr)
                    self.assertEqual(result.stdout, b"")
        for source, fragment in ((["--key-hex", ""], "--key-hex: the key is empty"),
                                 (["--key-hex-file", empty], f"--key-hex-file {empty}")):
            with self.subTest(source=source):
                self.fails(2, fragment, "aes256", "encrypt", *source, "--iv-hex", "00" * 16)

    def test_key_and_input_cannot_both_be_standard_input(self):
        k256 = ["--iv-hex", "00" * 16]
        commands = [
            ["aes128", "encrypt", "--key-file", "-"],
            ["aes128", "decrypt", "--key-file", "-"],
            ["hmac-sha256", "--key-file", "-"],
            ["hmac-sha256", "--key-file", "-", "-"],
            ["aes256", "encrypt", "--key-hex-file", "-", *k256],
            ["qr", "open", "--key-file", "-"],
            ["qr", "seal", "--key-file", "-", "--code-file", "-"],
        ]
        for command in commands:
            with self.subTest(command=command):
                result = self.fails(2, "cannot both come from standard input", *command,
                                    stdin=b"plaintext")
                self.assertEqual(result.stdout, b"")
        # Either one alone on standard input is fine.
        message = self.path("message", b"what do ya want for nothing?")
        self.assertEqual(self.ok("hmac-sha256", "--key-file", "-", message, stdin=b"Jefe\n"),
                         b"5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843\n")

    def test_hex_key_files_as_tools_write_them(self):
        layouts = {
            "xxd -p": SP800_38A_KEY[:60] + "\n" + SP800_38A_KEY[60:] + "\n",
            "openssl rand -hex": SP800_38A_KEY + "\n",
            "crlf": SP800_38A_KEY + "\r\n",
            "spaced": " ".join(SP800_38A_KEY[i:i + 8] for i in range(0, 64, 8)) + "\n\n",
        }
        for layout, text in layouts.items():
            with self.subTest(layout=layout):
                key = self.path("key.hex", text.encode())
                out = self.ok("aes256", "decrypt", "--key-hex-file", key, "--iv-hex",
                              SP800_38A_IV, stdin=SP800_38A_CIPHER)
                self.assertEqual(out, SP800_38A_PLAIN)
        # As the README makes one.
        key = self.path("key.hex")
        subprocess.run(f"openssl rand -hex 32 > '{key}'", shell=True, check=True)
        cipher = self.ok("aes256", "encrypt", "--key-hex-file", key, "--iv-hex", "00" * 16,
                         stdin=b"abc")
        self.assertEqual(self.ok("aes256", "decrypt", "--key-hex-file", key, "--iv-hex",
                                 "00" * 16, stdin=cipher), b"abc")

    def test_a_key_that_is_not_hex_names_the_file_and_the_option(self):
        raw = self.path("raw.key", bytes(range(200, 232)))
        short = self.path("short.hex", b"00" * 31 + b"\n")
        rows = [
            (["--key-hex-file", raw], f"--key-hex-file {raw}: not hex text, expected 64 hex"),
            (["--key-hex-file", short], f"--key-hex-file {short}: expected 64 hex digits "
                                        "(32 bytes), got 62"),
            (["--key-hex-env", "KORVEL_HEX"], "--key-hex-env KORVEL_HEX: not hex text"),
            (["--key-hex", "zz" * 32], "--key-hex: not hex text"),
        ]
        # 'g' is no digit: a reader that took it as 16 would read "X0" written "(X-1)g", and
        # "00" written "g0", as the same bytes.
        key, iv = SP800_38A_KEY, SP800_38A_IV  # "60..." and "00..."
        for g in "gG":
            rows += [
                (["--key-hex", "5" + g + key[2:]], "--key-hex: not hex text"),
                (["--key-hex-file", self.path("alias.hex", ("5" + g + key[2:]).encode())],
                 "not hex text"),
                (["--key-hex", key, "--iv-hex", g + "0" + iv[2:]], "--iv-hex: not hex text"),
                (["--key-hex", key, "--iv-hex", iv[:30] + "0" + g], "--iv-hex: not hex text"),
            ]
        for source, fragment in rows:
            with self.subTest(source=source):
                if "--iv-hex" not in source:
                    source = [*source, "--iv-hex", "00" * 16]
                self.fails(2, fragment, "aes256", "encrypt", *source, env={"KORVEL_HEX": "zz" * 32})

    def test_unset_variable_says_it_must_be_exported(self):
        self.fails(2, "KORVEL_UNSET_VARIABLE is not set (a shell variable must be exported",
                   "hmac-sha256", "--key-env", "KORVEL_UNSET_VARIABLE")

    def test_code_from_a_file_or_the_environment(self):
        code_file = self.path("code", b"Zx81Q7_p\n")
        for source in (["--code-file", code_file], ["--code-env", "KORVEL_CODE"],
                       ["--code-file", "-"]):
            with self.subTest(source=source):
                out = self.ok("qr", "seal", "--key", "k", *source, stdin=b"Zx81Q7_p\n",
                              env={"KORVEL_CODE": "Zx81Q7_p"}).decode()
                salt = re.search(r"^salt: (\S+)$", out, re.M).group(1)
                token = re.search(r"^token: (\S+)$", out, re.M).group(1)
                self.assertEqual(self.ok("qr", "open", "--key", "k", f"{salt}:{token}"),
                                 b"Zx81Q7_p\n")
        self.fails(2, f"--code-file {code_file}: must be exactly 8 bytes, got 9", "qr", "seal",
                   "--key", "k", "--code-file", self.path("code", b"Zx81Q7_p9"))


if __name__ == "__main__":
    support.main(globals())
