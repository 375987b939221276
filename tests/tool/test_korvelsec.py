#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""End-to-end tests of korvelsec: run the built binary as a user would and check what it prints,
writes and exits with.

    test_korvelsec.py KORVELSEC SOURCE_DIR [unittest arguments, e.g. a test class name]
    test_korvelsec.py --list-groups

--list-groups prints each group (a KorvelsecCase class) on a line of its own, followed by
":LABEL,..." where the group has CTest labels; CMake adds one CTest entry per line.

SOURCE_DIR is the project's root; the QR tests install a missing zbarimg or rsvg-convert with
its scripts/install-deps.
"""
import atexit
import base64
import functools
import hashlib
import os
import re
import resource
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time
import tty
import unittest

from qr_images import error_correction_level, matrix_from_terminal_art, png_from_matrix, scan

KORVELSEC = ""
SOURCE_DIR = ""

# The library's fixed IV, as hex (see KorvelSecurity.h).
FIXED_IV = b"7F3A9C04E1B65D28"

# NIST SP 800-38A, F.2.5 CBC-AES256.Encrypt; the last block is PKCS#7 padding, computed with
# `openssl enc -aes-256-cbc`.
SP800_38A_KEY = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4"
SP800_38A_IV = "000102030405060708090a0b0c0d0e0f"
SP800_38A_PLAIN = bytes.fromhex(
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710")
SP800_38A_CIPHER = bytes.fromhex(
    "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
    "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"
    "3f461796d6b0d6b2e0c2a72b4d80e644")

# QR-code tokens made with `openssl dgst -sha256 -hmac AbCd1234` (key derivation) and
# `openssl enc -aes-256-cbc` under the fixed IV, independently of the library.
TOKEN_KEY = "correct horse battery staple"
TOKEN_GOOD = "AbCd1234:c318768f98db64cd41a122db396c4dce7d88408f60abed655875eec771eaced6"
TOKEN_GOOD_CODE = b"K7pQ2xZ9"  # sealed with the filler "fIlL3rT8"
TOKEN_UNPRINTABLE_FILLER = \
    "AbCd1234:b96b977a3066cdd735be6da827934f1f6fff6e2815ff818983e55373a478d268"
TOKEN_17_BYTE_BLOCK = \
    "AbCd1234:c318768f98db64cd41a122db396c4dce388b0cd0dcd724efa6ed4431cc54c4dc"

TOKEN_TEXT = re.compile(r"[0-9A-Za-z]{8}:[0-9a-f]{64}")


def run(*args, stdin=b"", env=None, cwd=None, umask=0o022):
    full_env = dict(os.environ)
    full_env.update(env or {})
    return subprocess.run([KORVELSEC, *args], input=stdin, capture_output=True, env=full_env,
                          cwd=cwd, timeout=120, preexec_fn=lambda: os.umask(umask))


def mode_of(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


def read(path):
    with open(path, "rb") as f:
        return f.read()


class KorvelsecCase(unittest.TestCase):
    # CTest labels of the group's entry (--list-groups).
    labels = ()

    def setUp(self):
        self._dir = tempfile.TemporaryDirectory()
        self.dir = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def path(self, name, content=None):
        full = os.path.join(self.dir, name)
        if content is not None:
            with open(full, "wb") as f:
                f.write(content)
        return full

    def ok(self, *args, **kwargs):
        result = run(*args, **kwargs)
        self.assertEqual(result.returncode, 0, f"{args}: {result.stderr.decode(errors='replace')}")
        self.assertEqual(result.stderr, b"", args)
        return result.stdout

    def fails(self, status, fragment, *args, **kwargs):
        """The command exits with status and one line on stderr that names what was wrong."""
        result = run(*args, **kwargs)
        message = result.stderr.decode(errors="replace")
        self.assertEqual(result.returncode, status, f"{args}: {message}")
        self.assertRegex(message, r"\Akorvelsec[a-z0-9 -]*: [^\n]+\n\Z", args)
        self.assertIn(fragment, message, args)
        return result


class KnownAnswers(KorvelsecCase):
    """Published vectors (and openssl-computed ones where the format is the library's own)."""

    def test_vectors(self):
        rfc4231_case1_key = self.path("case1.key", b"\x0b" * 20)
        cases = [
            # RFC 4648, section 10
            (["base64", "encode"], b"", b"\n"),
            (["base64", "encode"], b"f", b"Zg==\n"),
            (["base64", "encode"], b"fo", b"Zm8=\n"),
            (["base64", "encode"], b"foo", b"Zm9v\n"),
            (["base64", "encode"], b"foob", b"Zm9vYg==\n"),
            (["base64", "encode"], b"fooba", b"Zm9vYmE=\n"),
            (["base64", "encode"], b"foobar", b"Zm9vYmFy\n"),
            (["base64", "decode"], b"Zg==", b"f"),
            (["base64", "decode"], b"Zm8=\n", b"fo"),
            (["base64", "decode"], b"Zm9vYg==\r\n", b"foob"),
            (["base64", "decode"], b"Zm9vYmFy\n", b"foobar"),
            (["base64", "decode", "--hex"], b"AAD/", b"0000ff\n"),
            # RFC 1321, appendix A.5; FIPS 180-4 examples (the library's cases)
            (["digest", "md5"], b"", b"d41d8cd98f00b204e9800998ecf8427e  -\n"),
            (["digest", "md5"], b"abc", b"900150983cd24fb0d6963f7d28e17f72  -\n"),
            (["digest", "sha1"], b"abc", b"a9993e364706816aba3e25717850c26c9cd0d89d  -\n"),
            (["digest", "sha256"], b"abc",
             b"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  -\n"),
            # RFC 4231, test cases 1 (a binary key, from a file) and 2
            (["hmac-sha256", "--key-file", rfc4231_case1_key], b"Hi There",
             b"b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7\n"),
            (["hmac-sha256", "--key", "Jefe"], b"what do ya want for nothing?",
             b"5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843\n"),
            # NIST SP 800-38A F.2.5 and F.2.6
            (["aes256", "encrypt", "--key-hex", SP800_38A_KEY, "--iv-hex", SP800_38A_IV],
             SP800_38A_PLAIN, SP800_38A_CIPHER),
            (["aes256", "decrypt", "--key-hex", SP800_38A_KEY.upper(), "--iv-hex", SP800_38A_IV],
             SP800_38A_CIPHER, SP800_38A_PLAIN),
            (["aes256", "encrypt", "--hex", "--key-hex", SP800_38A_KEY, "--iv-hex", SP800_38A_IV],
             SP800_38A_PLAIN, SP800_38A_CIPHER.hex().encode() + b"\n"),
            # The text cipher under the fixed IV (openssl enc -aes-128-cbc): a 16-character key,
            # a longer one cut to its first 16, a short one filled up with zero bytes.
            (["aes128", "encrypt", "--key", "0123456789abcdef"], b"Korvel text cipher",
             b"t/CkS/MEjTaNKL2TXHW1VrfQCH/l0b/xz4432XLq0XQ=\n"),
            (["aes128", "encrypt", "--key", "0123456789abcdefIGNORED"], b"Korvel text cipher",
             b"t/CkS/MEjTaNKL2TXHW1VrfQCH/l0b/xz4432XLq0XQ=\n"),
            (["aes128", "encrypt", "--key", "Jefe"], b"Korvel text cipher",
             b"f9KpmRP5bcW9kBEMCujCXgiQKMPlK2UCSCmD1Y7HIwg=\n"),
            (["aes128", "encrypt", "--key", "0123456789abcdef"], b"", b"cIuq+/wOAdblX921RqwtTg==\n"),
            (["aes128", "decrypt", "--key", "Jefe"],
             b"f9KpmRP5bcW9kBEMCujCXgiQKMPlK2UCSCmD1Y7HIwg=\n", b"Korvel text cipher"),
            # A token sealed outside the library opens to its code.
            (["qr", "open", "--key", TOKEN_KEY, TOKEN_GOOD], b"", TOKEN_GOOD_CODE + b"\n"),
        ]
        for args, stdin, expected in cases:
            with self.subTest(args=args, stdin=stdin):
                self.assertEqual(self.ok(*args, stdin=stdin), expected)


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


class RandomCodes(KorvelsecCase):
    def test_length_alphabet_and_independence(self):
        for count in (1, 8, 1000):
            with self.subTest(count=count):
                first, second = self.ok("randcode", str(count)), self.ok("randcode", str(count))
                self.assertRegex(first.decode(), rf"\A[0-9A-Za-z]{{{count}}}\n\Z")
                if count >= 8:
                    self.assertNotEqual(first, second)


class OutputFiles(KorvelsecCase):
    """-o replaces a file whole or not at all."""

    def leftovers(self):
        return sorted(n for n in os.listdir(self.dir) if n.startswith("."))

    def test_failure_leaves_the_existing_file_untouched(self):
        target = self.path("plain", b"precious")
        ciphertext = self.ok("aes128", "encrypt", "--key", "right", stdin=b"secret")
        self.fails(1, "wrong key", "aes128", "decrypt", "--key", "wrong", "-o", target,
                   stdin=ciphertext)
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"precious")
        self.assertEqual(self.leftovers(), [])

    def test_replacing_keeps_the_file_private(self):
        target = self.path("plain", b"old")
        os.chmod(target, 0o600)
        ciphertext = self.ok("aes128", "encrypt", "--key", "k", stdin=b"secret")
        self.ok("aes128", "decrypt", "--key", "k", "-o", target, stdin=ciphertext)
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"secret")
        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o600)
        self.assertEqual(self.leftovers(), [])

    def test_a_device_is_written_to_not_replaced(self):
        if not stat.S_ISCHR(os.stat(os.devnull).st_mode):
            self.skipTest(f"{os.devnull} is not a device on this machine")
        self.ok("randcode", "8", "-o", os.devnull)
        self.assertTrue(stat.S_ISCHR(os.stat(os.devnull).st_mode))

    def test_relative_name_in_the_working_directory(self):
        self.ok("randcode", "8", "-o", "code.txt", cwd=self.dir)
        with open(self.path("code.txt"), "rb") as f:
            self.assertRegex(f.read().decode(), r"\A[0-9A-Za-z]{8}\n\Z")


class Failures(KorvelsecCase):
    """Every failure: its exit status, one line on stderr saying what was wrong, no output."""

    def test_failures(self):
        missing = self.path("missing")
        nul_key = self.path("nul.key", b"ab\x00cd")
        ciphertext = self.ok("aes128", "encrypt", "--key", "right", stdin=b"secret")
        salt, token = TOKEN_GOOD.split(":")
        k256 = ["--key-hex", "00" * 32, "--iv-hex", "00" * 16]
        usage = [
            ([], "expected a subcommand: base64, aes128"),
            (["frobnicate"], "frobnicate"),
            (["base64"], "expected a subcommand: encode or decode"),
            (["base64", "encode", "--bogus"], "--bogus"),
            (["digest", "sha512"], "sha512"),
            (["aes128", "encrypt"], "--key, --key-file or --key-env is required"),
            (["aes128", "encrypt", "--key", "a", "--key-env", "B"], "excludes"),
            (["aes128", "encrypt", "--key-env", "KORVEL_UNSET_VARIABLE"], "KORVEL_UNSET_VARIABLE"),
            (["aes128", "encrypt", "--key-file", nul_key], "zero byte"),
            (["aes256", "encrypt", "--key-hex", "00" * 31, "--iv-hex", "00" * 16], "--key-hex"),
            (["aes256", "encrypt", "--key-hex", "zz" * 32, "--iv-hex", "00" * 16], "--key-hex"),
            (["aes256", "encrypt", "--key-hex", "00" * 32, "--iv-hex", "00" * 17], "--iv-hex"),
            (["aes256", "encrypt", "--key-hex", "00" * 32], "--iv-hex"),
            (["randcode"], "N"),
            (["randcode", "0"], "0"),
            (["randcode", "-3"], "-3"),
            (["randcode", "many"], "many"),
            (["qr", "seal", "--code", "ABCD1234"], "--key"),
            (["qr", "seal", "--key", "k"], "--code"),
            (["qr", "seal", "--key", "k", "--code", "ABCD123"], "8 bytes"),
            (["qr", "seal", "--key", "k", "--code", "ABCD12345"], "8 bytes"),
            (["qr", "seal", "--key", "k", "--code", "ABCD1234", "--size", "0"], "--size"),
            (["qr", "seal", "--key", "k", "--code", "ABCD1234", "--color", "rainbow"], "rainbow"),
            (["qr", "open", "--key", "k", "--salt", salt], "--token"),
            # An unset variable in -o "$OUT" must not send the result to the terminal.
            (["base64", "encode", "-o", ""], "--output: the file name is empty"),
            (["base64", "decode", "--output", ""], "--output: the file name is empty"),
            (["aes128", "decrypt", "--key", "k", "-o", ""], "--output: the file name is empty"),
            (["randcode", "8", "-o", ""], "--output: the file name is empty"),
            (["digest", "md5", "-o", ""], "--output: the file name is empty"),
            (["qr", "open", "--key", "k", TOKEN_GOOD, "-o", ""], "the file name is empty"),
            (["qr", "open", "--key", "k", TOKEN_GOOD, "--salt", salt, "--token", token], "excludes"),
        ]
        operation = [
            (["base64", "encode", missing], b"", "missing"),
            (["base64", "encode", self.dir], b"", self.dir),
            (["base64", "decode"], b"A===", "not Base64"),
            (["base64", "decode"], b"Zm9v\nYm Fy\n", "line 2: a space"),
            (["aes128", "encrypt", "--key-file", missing], b"", "missing"),
            (["aes128", "decrypt", "--key", "wrong"], ciphertext, "wrong key"),
            (["aes128", "decrypt", "--key", "right"], b"not base64!", "not Base64"),
            (["aes128", "decrypt", "--key", "right"], b"QUJD\n", "16-byte blocks"),
            (["aes128", "decrypt", "--key", "right"], b"", "ciphertext is empty"),
            (["aes256", "decrypt", *k256], SP800_38A_CIPHER, "wrong key or IV"),
            (["aes256", "decrypt", *k256], SP800_38A_CIPHER[:-1], "is 79 bytes, not a whole"),
            (["aes256", "decrypt", *k256], b"x", "ciphertext is 1 byte, not a whole"),
            (["aes256", "decrypt", *k256], b"", "ciphertext is empty"),
            (["digest", "sha1", missing], b"", "missing"),
            (["hmac-sha256", "--key", "k", missing], b"", "missing"),
            (["randcode", "8", "-o", os.path.join(missing, "code")], b"", "missing"),
            (["qr", "open", "--key", "wrong", TOKEN_GOOD], b"", "wrong key, salt or token"),
            (["qr", "open", "--key", TOKEN_KEY, "AbCd1235:" + token], b"", "wrong key, salt or token"),
            (["qr", "open", "--key", TOKEN_KEY, salt + ":" + token[:-1] + "0"], b"",
             "wrong key, salt or token"),
            (["qr", "open", "--key", TOKEN_KEY, TOKEN_UNPRINTABLE_FILLER], b"", "wrong key"),
            (["qr", "open", "--key", TOKEN_KEY, TOKEN_17_BYTE_BLOCK], b"", "wrong key"),
            (["qr", "open", "--key", TOKEN_KEY, token], b"", "SALT:TOKEN"),
            (["qr", "open", "--key", TOKEN_KEY, "AbCd123:" + token], b"", "SALT:TOKEN"),
            (["qr", "open", "--key", TOKEN_KEY, salt + ":" + token + "00"], b"", "SALT:TOKEN"),
            (["qr", "open", "--key", TOKEN_KEY], b"garbage\n", "SALT:TOKEN"),
            (["qr", "open", "--key", TOKEN_KEY, "--salt", "AbCd!234", "--token", token], b"",
             "--salt"),
            (["qr", "open", "--key", TOKEN_KEY, "--salt", salt, "--token", "xy" * 32], b"",
             "--token"),
        ]
        rows = [(2, args, b"", fragment) for args, fragment in usage]
        rows += [(1, args, stdin, fragment) for args, stdin, fragment in operation]
        for status, args, stdin, fragment in rows:
            with self.subTest(args=args):
                result = self.fails(status, fragment, *args, stdin=stdin)
                self.assertEqual(result.stdout, b"")
        self.assertFalse(os.path.exists(missing))

    def test_help_and_version_succeed(self):
        self.assertIn(b"Exit status", self.ok("--help"))
        self.assertRegex(self.ok("--version").decode(),
                         r"\Akorvelsec \d+\.\d+\.\d+\n"
                         r"License: Apache-2\.0 <https://www\.apache\.org/licenses/LICENSE-2\.0>\n\Z")


def is_root():
    return os.geteuid() == 0


NOBODY = 65534  # another user's id, for the cases only root can set up


class OutputSafety(KorvelsecCase):
    """-o as an attacker would probe it: links, descriptors, modes, long names, interruption."""

    def leftovers(self, folder=None):
        return sorted(n for n in os.listdir(folder or self.dir) if n.startswith(".korvelsec-"))

    def test_a_symbolic_link_is_refused_never_followed(self):
        target = self.path("target", b"old")
        for name, points_to in (("link", "target"), ("dangling", "nowhere")):
            with self.subTest(link=name):
                link = self.path(name)
                os.symlink(points_to, link)
                self.fails(1, "symbolic link", "base64", "encode", "-o", link, stdin=b"new")
                self.assertEqual(os.readlink(link), points_to)
                self.assertEqual(read(target), b"old")
                self.assertFalse(os.path.exists(self.path("nowhere")))
                self.assertEqual(self.leftovers(), [])

    def test_a_link_planted_in_a_sticky_folder_by_another_user(self):
        if not is_root():
            self.skipTest("needs root: the link must belong to another user")
        shared, private = self.path("shared"), self.path("private")
        os.mkdir(shared)
        os.chmod(shared, 0o1777)
        os.mkdir(private)
        victim = os.path.join(private, "victim")
        with open(victim, "wb") as f:
            f.write(b"precious")
        link = os.path.join(shared, "report.txt")
        os.symlink(victim, link)
        os.lchown(link, NOBODY, NOBODY)
        self.fails(1, "symbolic link", "digest", "sha256", "-o", link, stdin=b"x")
        self.assertEqual(read(victim), b"precious")
        self.assertTrue(os.path.islink(link))

    def shell(self, script, *args):
        result = subprocess.run(["sh", "-c", script, "sh", *args], capture_output=True,
                                timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def test_descriptor_names_write_where_the_shell_would(self):
        data = self.path("data", b"abc")
        line = ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  "
                f"{data}\n").encode()
        log = self.path("run.log")
        self.shell('exec >"$1"; echo start; "$2" digest sha256 "$3" -o /dev/stdout',
                   log, KORVELSEC, data)
        self.assertEqual(read(log), b"start\n" + line)
        for name in ("/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", "/dev/fd/3",
                     "/proc/self/fd/3", "-"):
            with self.subTest(name=name):
                audit = self.path("audit.log", b"old\n")
                inode = os.stat(audit).st_ino
                self.shell('exec >>"$1" 3>>"$1"; "$2" digest sha256 "$3" -o "$4"',
                           audit, KORVELSEC, data, name)
                self.assertEqual(os.stat(audit).st_ino, inode, "the log was replaced")
                self.assertEqual(read(audit), b"old\n" + line)
        result = self.shell('"$1" digest sha256 "$2" -o /dev/stderr', KORVELSEC, data)
        self.assertEqual((result.stdout, result.stderr), (b"", line))
        self.assertEqual(self.leftovers(), [])

    def test_a_closed_descriptor_is_an_error(self):
        result = subprocess.run(["sh", "-c", '"$1" randcode 8 -o /dev/fd/7', "sh", KORVELSEC],
                                capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"/dev/fd/7", result.stderr)

    def test_a_fifo_is_written_in_place(self):
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        reader = subprocess.Popen(["cat", fifo], stdout=subprocess.PIPE)
        self.ok("base64", "encode", "-o", fifo, stdin=b"foobar")
        self.assertEqual(reader.communicate(timeout=60)[0], b"Zm9vYmFy\n")
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
        self.assertEqual(self.leftovers(), [])

    def test_secret_outputs_are_private_whatever_the_umask(self):
        text = self.ok("aes128", "encrypt", "--key", "k", stdin=b"secret")
        k256 = ["--key-hex", "ab" * 32, "--iv-hex", "cd" * 16]
        cipher = self.ok("aes256", "encrypt", *k256, stdin=b"secret")
        secret_commands = [
            (["aes128", "decrypt", "--key", "k"], text),
            (["aes256", "decrypt", *k256], cipher),
            (["randcode", "8"], b""),
            (["qr", "open", "--key", TOKEN_KEY, TOKEN_GOOD], b""),
            (["base64", "decode"], b"c2VjcmV0"),  # decoded bytes are often keys
        ]
        for args, stdin in secret_commands:
            for existing in (None, 0o644):
                with self.subTest(command=args[:2], existing=existing):
                    out = self.path("secret")
                    if existing is not None:
                        self.path("secret", b"old")
                        os.chmod(out, existing)
                    self.ok(*args, "-o", out, stdin=stdin, umask=0)
                    self.assertEqual(mode_of(out), 0o600)
                    os.unlink(out)

    def test_public_outputs_follow_the_umask_or_narrow_the_replaced_file(self):
        out = self.path("public")
        self.ok("base64", "encode", "-o", out, stdin=b"x", umask=0o027)
        self.assertEqual(mode_of(out), 0o640)
        # The replaced file's mode, never wider than a new file's (umask 022: 0644), never
        # setuid, setgid or sticky.
        for mode, expected in ((0o4755, 0o644), (0o2750, 0o640), (0o1644, 0o644),
                               (0o604, 0o604), (0o6777, 0o644), (0o600, 0o600)):
            with self.subTest(mode=oct(mode)):
                os.chmod(out, mode)
                self.ok("base64", "encode", "-o", out, stdin=b"x")
                self.assertEqual(mode_of(out), expected)

    def test_root_replacing_another_users_setuid_file(self):
        if not is_root():
            self.skipTest("needs root: the file must belong to another user")
        shared = self.path("shared")
        os.mkdir(shared)
        os.chmod(shared, 0o777)  # not sticky: there it would be refused
        planted = os.path.join(shared, "tool")
        with open(planted, "wb") as f:
            f.write(b"#!/bin/sh\n")
        os.chown(planted, NOBODY, NOBODY)
        os.chmod(planted, 0o4755)
        self.ok("base64", "encode", "-o", planted, stdin=b"x", umask=0o022)
        info = os.lstat(planted)
        self.assertEqual(stat.S_IMODE(info.st_mode), 0o644)
        self.assertEqual((info.st_uid, info.st_gid), (NOBODY, NOBODY), "the owner was dropped")
        self.assertEqual(self.leftovers(shared), [])

    def test_the_longest_legal_names(self):
        for length in (247, 248, 255):
            with self.subTest(length=length):
                out = self.path("n" * length)
                self.ok("randcode", "8", "-o", out)
                self.assertRegex(read(out).decode(), r"\A[0-9A-Za-z]{8}\n\Z")
        self.assertEqual(self.leftovers(), [])


def sanitized():
    """The tool runs under a sanitizer's runtime, which must come first among the preloaded
    libraries and keeps its own heap: the preloading tests do not apply."""
    return bool(os.environ.get("KORVELSEC_SANITIZE"))


def links_shared_library():
    """The tool loads libkorvelsecurity at run time, where a preloaded library can stand in
    for its functions; linked with the static library, it holds them itself."""
    needed = subprocess.run(["readelf", "-d", KORVELSEC], capture_output=True, text=True,
                            check=True).stdout
    return "libkorvelsecurity" in needed


@functools.lru_cache(maxsize=None)
def tool_for_nobody():
    """A copy of the tool, and of the library it loads, in a folder of its own that any user
    can enter: the build tree may sit where only root can (a clone in a mode-700 folder), and
    the tool finds its library there by its RUNPATH. LD_LIBRARY_PATH, searched first, points
    the copy at the copied library. (tool, LD_LIBRARY_PATH value)."""
    folder = tempfile.mkdtemp(prefix="korvelsec-nobody-")
    atexit.register(shutil.rmtree, folder, ignore_errors=True)
    os.chmod(folder, 0o755)
    copy = os.path.join(folder, "korvelsec")
    shutil.copy2(KORVELSEC, copy)
    libraries = subprocess.run(["ldd", KORVELSEC], capture_output=True, text=True,
                               check=True).stdout
    for found in re.findall(r"^\s*(libkorvelsecurity\.so\S*) => (\S+)", libraries, re.M):
        shutil.copy2(found[1], os.path.join(folder, found[0]))
    return copy, folder


def as_nobody(argv):
    """argv as an unprivileged user: through setpriv when this runs as root, else as it is
    (this user is unprivileged already). As root, the tool in argv is a copy nobody can
    reach (tool_for_nobody)."""
    if not is_root():
        return list(argv)
    copy, library_path = tool_for_nobody()
    argv = [copy if a == KORVELSEC else a for a in argv]
    return ["setpriv", "--reuid", str(NOBODY), "--regid", str(NOBODY), "--clear-groups",
            "env", f"LD_LIBRARY_PATH={library_path}", *argv]


def open_descriptors_in(pid, folder):
    """The files under folder that process pid holds open (an unnamed one shows as
    'folder/#N (deleted)')."""
    found = []
    fd_dir = f"/proc/{pid}/fd"
    for fd in os.listdir(fd_dir):
        try:
            target = os.readlink(os.path.join(fd_dir, fd))
        except OSError:
            continue
        if target.startswith(folder + "/"):
            found.append(os.path.join(fd_dir, fd))
    return found


class OutputIdentity(KorvelsecCase):
    """-o replaces a file as the shell's > would allow, keeping what makes it that file."""

    def test_the_callers_write_permission_decides(self):
        # (folder mode, file mode, what happens) for a folder and a file of the caller's own,
        # run unprivileged: refused as > refuses it, or written in place in a folder it may
        # not write, or replaced.
        rows = [
            (0o755, 0o444, "refused"),
            (0o555, 0o644, "in place"),
            (0o555, 0o444, "refused"),
            (0o755, 0o644, "replaced"),
        ]
        os.chmod(self.dir, 0o755)  # for the unprivileged user to reach its folder
        for folder_mode, file_mode, outcome in rows:
            with self.subTest(folder=oct(folder_mode), file=oct(file_mode)):
                folder = tempfile.mkdtemp(dir=self.dir)
                target = os.path.join(folder, "file.txt")
                with open(target, "wb") as f:
                    f.write(b"precious\n")
                if is_root():
                    os.chown(folder, NOBODY, NOBODY)
                    os.chown(target, NOBODY, NOBODY)
                os.chmod(target, file_mode)
                os.chmod(folder, folder_mode)
                inode = os.stat(target).st_ino
                result = subprocess.run(
                    as_nobody([KORVELSEC, "base64", "encode", "-o", target]), input=b"hi",
                    capture_output=True, timeout=60)
                os.chmod(folder, 0o755)
                if outcome == "refused":
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn(b"Permission denied", result.stderr)
                    self.assertEqual(read(target), b"precious\n")
                else:
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(read(target), b"aGk=\n")
                    self.assertEqual(os.stat(target).st_ino == inode, outcome == "in place")
                self.assertEqual(os.listdir(folder), ["file.txt"])

    def test_another_users_file_in_the_callers_folder_is_refused(self):
        if not is_root():
            self.skipTest("needs root: the file must belong to another user")
        os.chmod(self.dir, 0o755)
        folder = self.path("users")
        os.mkdir(folder)
        os.chown(folder, NOBODY, NOBODY)
        target = os.path.join(folder, "roots.txt")
        with open(target, "wb") as f:
            f.write(b"precious\n")
        os.chmod(target, 0o644)
        result = subprocess.run(as_nobody([KORVELSEC, "base64", "encode", "-o", target]),
                                input=b"hi", capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"Permission denied", result.stderr)
        self.assertEqual(read(target), b"precious\n")
        self.assertEqual(os.stat(target).st_uid, 0)

    def test_root_keeps_the_owner_group_and_narrowest_mode(self):
        if not is_root():
            self.skipTest("needs root: the files must belong to another user and group")
        # (command, input, owner, group, mode before, mode after)
        rows = [
            (["base64", "decode"], b"c2VjcmV0", NOBODY, NOBODY, 0o600, 0o600),
            (["base64", "decode"], b"c2VjcmV0", 0, NOBODY, 0o640, 0o600),
            (["base64", "encode"], b"secret", 0, NOBODY, 0o640, 0o640),
            (["base64", "encode"], b"secret", NOBODY, 0, 0o664, 0o644),
        ]
        for args, stdin, owner, group, before, after in rows:
            with self.subTest(args=args, owner=owner, group=group, mode=oct(before)):
                target = self.path("bobsecret", b"old")
                os.chown(target, owner, group)
                os.chmod(target, before)
                self.ok(*args, "-o", target, stdin=stdin)
                info = os.lstat(target)
                self.assertEqual((info.st_uid, info.st_gid, stat.S_IMODE(info.st_mode)),
                                 (owner, group, after))
                os.unlink(target)

    def test_a_file_with_other_links_is_written_in_place(self):
        target, other = self.path("target", b"old"), self.path("other")
        os.link(target, other)
        self.ok("base64", "encode", "-o", target, stdin=b"new")
        self.assertEqual(read(other), b"bmV3\n")
        self.assertTrue(os.path.samefile(target, other))
        self.assertEqual(sorted(os.listdir(self.dir)), ["other", "target"])

    def test_an_acl_is_kept(self):
        ensure_tools("setfacl", "getfacl")
        target = self.path("shared", b"old")
        os.chmod(target, 0o640)
        entry = f"user:{NOBODY}:r--"
        if subprocess.run(["setfacl", "-m", entry, target], capture_output=True).returncode:
            self.skipTest(f"{self.dir}: the file system takes no ACLs")
        self.ok("base64", "encode", "-o", target, stdin=b"new")
        acl = subprocess.run(["getfacl", "-n", "-p", target], capture_output=True, text=True,
                             check=True).stdout
        self.assertIn(f"user:{NOBODY}:r--", acl)
        self.assertEqual(read(target), b"bmV3\n")

    def test_a_failed_draw_gives_no_fixed_temporary_name(self):
        if sanitized():
            self.skipTest("preloading under a sanitizer")
        if not links_shared_library():
            self.skipTest("the static library's RandCode is inside the tool")
        target = self.path("target", b"old")
        env = {"LD_PRELOAD": os.environ["KORVELSEC_PRELOAD_NO_RANDOM"]}
        for attempt in range(2):  # a fixed name would also make the second one "File exists"
            with self.subTest(attempt=attempt):
                self.fails(1, "no random name", "base64", "encode", "-o", target, stdin=b"x",
                           env=env)
                self.assertEqual(os.listdir(self.dir), ["target"])
                self.assertEqual(read(target), b"old")


class Signals(KorvelsecCase):
    """No new file outlives the tool, whatever ends it; the old file stays as it was."""

    def interrupted(self, signal_number, ignore=None):
        """Starts base64 encode -o out on a pipe, waits for it to hold its new file open,
        sends signal_number, and returns the tool once its input is closed."""
        out = self.path("out", b"old")

        def start():
            os.umask(0)
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            if ignore is not None:
                signal.signal(ignore, signal.SIG_IGN)

        tool = subprocess.Popen([KORVELSEC, "base64", "encode", "-o", out], cwd=self.dir,
                                stdin=subprocess.PIPE, stderr=subprocess.PIPE,
                                preexec_fn=start)
        try:
            tool.stdin.write(b"x" * 100000)
            tool.stdin.flush()
            deadline = time.monotonic() + 30
            while not (held := open_descriptors_in(tool.pid, self.dir)):
                self.assertLess(time.monotonic(), deadline, "the new file never opened")
                time.sleep(0.01)
            # Readable by its owner alone until the data is in.
            self.assertEqual(stat.S_IMODE(os.stat(held[0]).st_mode), 0o600)
            tool.send_signal(signal_number)
            if ignore is not None:
                time.sleep(0.2)
                self.assertIsNone(tool.poll(), "an ignored signal ended the tool")
            tool.stdin.close()
            tool.wait(timeout=30)
        finally:
            if tool.poll() is None:
                tool.kill()
                tool.wait()
            tool.stderr.close()
        return tool

    def test_each_signal_mid_write(self):
        for signal_number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT,
                              signal.SIGPIPE, signal.SIGALRM, signal.SIGUSR1, signal.SIGUSR2):
            with self.subTest(signal=signal_number.name):
                tool = self.interrupted(signal_number)
                self.assertEqual(tool.returncode, -signal_number)
                self.assertEqual(os.listdir(self.dir), ["out"])
                self.assertEqual(read(self.path("out")), b"old")

    def test_a_signal_ignored_at_start_stays_ignored(self):
        # nohup starts a command with SIGHUP ignored: a closed terminal must not end it.
        tool = self.interrupted(signal.SIGHUP, ignore=signal.SIGHUP)
        self.assertEqual(tool.returncode, 0)
        self.assertEqual(read(self.path("out")), base64.b64encode(b"x" * 100000) + b"\n")

    def test_past_the_file_size_limit(self):
        # ulimit -f 100: the write fails with a message instead of SIGXFSZ killing the tool.
        big = self.path("big.bin", bytes(200 * 1024))
        out = self.path("out", b"old")
        result = subprocess.run(
            [KORVELSEC, "base64", "encode", big, "-o", out], capture_output=True, timeout=60,
            preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE,
                                                  (100 * 1024, 100 * 1024)))
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(b"File too large", result.stderr)
        self.assertEqual(sorted(os.listdir(self.dir)), ["big.bin", "out"])
        self.assertEqual(read(out), b"old")


class StandardStreams(KorvelsecCase):
    """Standard input and output recognised by what they are, not by how they are named."""

    def test_stdin_named_otherwise_is_still_stdin(self):
        key = self.path("key", b"Jefe\n")
        names = ["/dev/stdin", "/dev/fd/0", "/proc/self/fd/0", key]
        k256 = ["--iv-hex", "00" * 16]
        for name in names:
            for command in (["aes128", "encrypt", "--key-file", name],
                            ["hmac-sha256", "--key-file", name],
                            ["aes256", "encrypt", "--key-hex-file", name, *k256],
                            ["qr", "open", "--key-file", name],
                            ["qr", "seal", "--key-file", name, "--code-file", "-"],
                            ["qr", "seal", "--key-file", "-", "--code-file", name]):
                with self.subTest(name=name, command=command):
                    with open(key, "rb") as stdin:
                        result = subprocess.run([KORVELSEC, *command], stdin=stdin,
                                                capture_output=True, timeout=60)
                    self.assertEqual(result.returncode, 2, result.stderr)
                    self.assertIn(b"cannot both come from standard input", result.stderr)
                    self.assertEqual(result.stdout, b"")

    def shell(self, script, *args):
        return subprocess.run(["sh", "-c", script, "sh", KORVELSEC, *args],
                              capture_output=True, timeout=60)

    def test_input_file_is_output_file(self):
        k256 = "--key-hex " + "ab" * 32 + " --iv-hex " + "cd" * 16
        scripts = [
            '"$1" base64 encode "$2" >> "$2"',
            '"$1" base64 encode < "$2" >> "$2"',
            '"$1" base64 encode "$2" -o - >> "$2"',
            '"$1" base64 encode "$2" -o /dev/stdout >> "$2"',
            '"$1" base64 decode "$2" >> "$2"',
            f'"$1" aes256 encrypt {k256} "$2" >> "$2"',
            '"$1" aes128 encrypt --key k "$2" >> "$2"',
            '"$1" hmac-sha256 --key k "$2" >> "$2"',
            '"$1" base64 encode "$2" -o "$3"',  # a hard link: written in place
        ]
        for script in scripts:
            with self.subTest(script=script):
                data = self.path("data", b"Zm9v\n")
                link = self.path("link")
                if os.path.exists(link):
                    os.unlink(link)
                os.link(data, link)
                result = self.shell(script, data, link)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(b"input file is output file", result.stderr)
                self.assertEqual(read(data), b"Zm9v\n")
        # An empty one, as > leaves it, is no loop.
        data = self.path("data", b"")
        self.assertEqual(self.shell('"$1" base64 encode "$2" > "$2"', data).returncode, 0)
        self.assertEqual(read(data), b"\n")

    def test_raw_ciphertext_is_not_written_to_a_terminal(self):
        k256 = ["--key-hex", "ab" * 32, "--iv-hex", "cd" * 16]
        cipher = self.ok("aes256", "encrypt", *k256, stdin=b"abc")
        # (arguments, input, exit status, what reaches the terminal)
        rows = [
            (["aes256", "encrypt", *k256], b"abc", 1, b""),
            (["aes256", "encrypt", *k256, "-o", "-"], b"abc", 0, cipher),
            (["aes256", "encrypt", *k256, "--hex"], b"abc", 0, cipher.hex().encode() + b"\n"),
            (["aes256", "decrypt", *k256], cipher, 0, b"abc"),
            (["base64", "decode"], b"YWJj", 0, b"abc"),
        ]
        for args, stdin, status, shown in rows:
            with self.subTest(args=args):
                controller, terminal = os.openpty()
                tty.setraw(terminal)
                result = subprocess.run([KORVELSEC, *args], input=stdin, stdout=terminal,
                                        stderr=subprocess.PIPE, timeout=60)
                os.close(terminal)
                got = b""
                with os.fdopen(controller, "rb") as screen:
                    try:
                        while chunk := screen.read1(65536):
                            got += chunk
                    except OSError:  # EIO: the terminal's last writer has gone
                        pass
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(got, shown)
                if status:
                    self.assertIn(b"-o FILE", result.stderr)

    def test_help_and_version_report_write_errors(self):
        for args in (["--help"], ["--version"], ["help"], ["help", "aes128"],
                     ["aes256", "encrypt", "--help"]):
            with self.subTest(args=args):
                with open("/dev/full", "wb") as full:
                    result = subprocess.run([KORVELSEC, *args], stdout=full,
                                            stderr=subprocess.PIPE, timeout=60)
                self.assertEqual(result.returncode, 1)
                self.assertIn(b"cannot write standard output: No space left on device",
                              result.stderr)

    def test_mapped_standard_input_is_left_at_its_end(self):
        data = self.path("data", bytes(range(256)) * 40)
        k256 = "--key-hex " + "ab" * 32 + " --iv-hex " + "cd" * 16
        for command in ("digest md5", "digest sha1", "digest sha256", "base64 encode",
                        "aes128 encrypt --key k", f"aes256 encrypt {k256} -o -",
                        "hmac-sha256 --key k"):
            with self.subTest(command=command):
                result = self.shell(f'{{ "$1" {command} >/dev/null; wc -c; }} < "$2"', data)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.strip(), b"0")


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


class SealedBoxes(KorvelsecCase):
    """gcm seal and open against Python's AESGCM, both ways, with and without associated
    data; every refusal exits 1 and writes nothing."""

    KEY = bytes(range(32))

    def setUp(self):
        super().setUp()
        self.key_file = self.path("key.hex", (self.KEY.hex() + "\n").encode())

    def seal(self, *args, stdin=b""):
        return self.ok("gcm", "seal", "--key-hex-file", self.key_file, *args, "-o", "-",
                       stdin=stdin)

    def test_boxes_open_in_python_and_python_boxes_open_here(self):
        from cryptography.hazmat.primitives.ciphers.aead import AESGCM
        aead = AESGCM(self.KEY)
        for plain in (b"", b"x", bytes(range(256)) * 5, b"\0" * 17):
            for aad in (b"", b"header v1"):
                with self.subTest(length=len(plain), aad=aad):
                    aad_args = ["--aad", aad.decode()] if aad else []
                    box = self.seal(*aad_args, stdin=plain)
                    self.assertEqual(len(box), len(plain) + 28)
                    self.assertEqual(aead.decrypt(box[:12], box[12:], aad or None), plain)
                    nonce = os.urandom(12)
                    theirs = nonce + aead.encrypt(nonce, plain, aad or None)
                    opened = self.ok("gcm", "open", "--key-hex-file", self.key_file, *aad_args,
                                     stdin=theirs)
                    self.assertEqual(opened, plain)

    def test_associated_data_from_a_file(self):
        aad = bytes(range(256))
        aad_file = self.path("aad", aad)
        box = self.seal("--aad-file", aad_file, stdin=b"data")
        self.assertEqual(self.ok("gcm", "open", "--key-hex-file", self.key_file, "--aad-file",
                                 aad_file, stdin=box), b"data")
        self.fails(2, "--aad-file", "gcm", "open", "--key-hex-file", self.key_file, "--aad-file",
                   "-", stdin=box)
        self.fails(2, "excludes", "gcm", "open", "--key-hex-file", self.key_file, "--aad", "x",
                   "--aad-file", aad_file, stdin=box)

    def test_refusals_write_nothing(self):
        box = self.seal("--aad", "v1", stdin=b"secret plaintext")
        flipped = bytearray(box)
        flipped[20] ^= 1
        out = self.path("out")
        rows = [
            ("changed byte", bytes(flipped), ["--aad", "v1"], "damaged box"),
            ("other associated data", box, ["--aad", "v2"], "associated data"),
            ("no associated data", box, [], "associated data"),
            ("cut", box[:-1], ["--aad", "v1"], "damaged box"),
            ("too short", box[:27], ["--aad", "v1"], "at least 28 bytes"),
        ]
        for name, data, args, fragment in rows:
            with self.subTest(name):
                result = self.fails(1, fragment, "gcm", "open", "--key-hex-file", self.key_file,
                                    *args, "-o", out, stdin=data)
                self.assertEqual(result.stdout, b"")
                self.assertFalse(os.path.exists(out))
        other_key = self.path("other.hex", (b"\xff" * 32).hex().encode())
        self.fails(1, "wrong key", "gcm", "open", "--key-hex-file", other_key, "--aad", "v1",
                   stdin=box)

    def test_plaintext_is_private_and_the_box_public(self):
        box_path, plain_path = self.path("box"), self.path("plain")
        self.ok("gcm", "seal", "--key-hex-file", self.key_file, "-o", box_path, stdin=b"abc",
                umask=0o022)
        self.ok("gcm", "open", "--key-hex-file", self.key_file, "-o", plain_path, box_path,
                umask=0o022)
        self.assertEqual(mode_of(box_path), 0o644)
        self.assertEqual(mode_of(plain_path), 0o600)
        self.assertEqual(read(plain_path), b"abc")

    def test_raw_box_is_not_written_to_a_terminal(self):
        controller, terminal = os.openpty()
        result = subprocess.run([KORVELSEC, "gcm", "seal", "--key-hex-file", self.key_file],
                                input=b"abc", stdout=terminal, stderr=subprocess.PIPE, timeout=60)
        os.close(terminal)
        os.close(controller)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"-o FILE", result.stderr)


class MacChecks(KorvelsecCase):
    """hmac verify: status 0 for the input's MAC in either case, 1 for any other, 2 for text
    that is no MAC."""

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


class MemoryBounds(KorvelsecCase):
    """Streaming Base64 stays in bounded memory for any shape of input: a data segment limit
    of 64 MiB (RLIMIT_DATA, ulimit -d) that the tool's work must fit in."""

    LIMIT = 64 * 1024 * 1024

    def decode_within_limit(self, text_path):
        def limit():
            resource.setrlimit(resource.RLIMIT_DATA, (self.LIMIT, self.LIMIT))

        with open(text_path, "rb") as stdin:
            return subprocess.run([KORVELSEC, "base64", "decode", "-o", self.path("out")],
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


class SecretWipes(KorvelsecCase):
    """Keys, codes and plaintext leave no copy in the tool's freed memory: the heap, dumped
    as the process ends, holds none of them, whether the input and the key came from a pipe,
    a file named on the command line or a file on standard input."""

    @staticmethod
    def windows(secret):
        # A freed block loses only its first 16 bytes to the allocator's bookkeeping. A
        # shorter secret (a code) is looked for whole.
        if len(secret) < 16:
            return [secret]
        return [secret[at:at + 16] for at in range(0, len(secret) - 15, 16)]

    def run_dumped(self, args, stdin, env=None):
        """Runs the tool with the heap dump preloaded; its heap at exit. stdin is bytes (sent
        through a pipe) or the name of a file (opened as standard input)."""
        dump = self.path("heap")
        # Every block from the heap, and none given back to the system when freed: what the
        # tool frees stays where the dump sees it.
        tunables = "glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=1073741824"
        full_env = dict(os.environ, LD_PRELOAD=os.environ["KORVELSEC_PRELOAD_HEAP_DUMP"],
                        KORVELSEC_HEAP_DUMP=dump, GLIBC_TUNABLES=tunables, **(env or {}))
        if isinstance(stdin, bytes):
            result = subprocess.run([KORVELSEC, *args], input=stdin, capture_output=True,
                                    env=full_env, timeout=120)
        else:
            with open(stdin, "rb") as source:
                result = subprocess.run([KORVELSEC, *args], stdin=source, capture_output=True,
                                        env=full_env, timeout=120)
        self.assertEqual(result.returncode, 0, f"{args}: {result.stderr!r}")
        heap = read(dump)
        os.unlink(dump)
        self.assertGreater(len(heap), 0, "no heap dump")
        return heap

    def assert_none_left(self, heap, secrets):
        # One pass over the heap finds any window of any secret, at any alignment.
        found = {}
        for size in sorted({len(w) for secret in secrets for w in self.windows(secret)}):
            owner = {w: secret for secret in secrets for w in self.windows(secret)
                     if len(w) == size}
            for at in range(len(heap) - size + 1):
                secret = owner.get(heap[at:at + size])
                if secret is not None:
                    found[secret] = found.get(secret, 0) + 1
        for secret, count in found.items():
            self.fail(f"{count} pieces of {secret[:16]!r}... left in freed memory")

    def ways(self, command, input_flag, data, key_flag, key):
        """(way, arguments, standard input) for each way the input and the key arrive: the
        input piped and the key in a file, the input in a named file and the key piped, and
        both in files with the input on standard input (mapped, not read). input_flag is the
        option naming the input file, "" for the FILE argument, None for a text argument
        (qr open's SALT:TOKEN, which comes on standard input when absent)."""
        data_file = self.path("input", data)
        key_file = self.path("key", key + b"\n")
        if input_flag is None:
            named = [data.decode().rstrip("\n")]
        else:
            named = [input_flag, data_file] if input_flag else [data_file]
        piped = [input_flag, "-"] if input_flag else []
        return [
            ("input piped", [*command, key_flag, key_file, *piped], data),
            ("key piped", [*command, key_flag, "-", *named], key + b"\n"),
            ("input on standard input", [*command, key_flag, key_file, *piped], data_file),
        ]

    def test_no_secret_in_freed_memory(self):
        if sanitized():
            self.skipTest("preloading under a sanitizer")
        # Bytes with no pattern that a table in memory could hold by chance, longer than one
        # read, so that buffers grow while they fill.
        plaintext = b"".join(hashlib.sha256(i.to_bytes(2, "big")).digest() for i in range(3000))
        key_bytes = hashlib.sha256(b"key").digest()
        key_hex = key_bytes.hex().encode()
        key_text = b"a key text of some length, forty-eight bytes.."
        code = b"Zx81Q7_p"
        iv = "cd" * 16
        cipher256 = self.ok("aes256", "encrypt", "--key-hex", key_hex.decode(), "--iv-hex", iv,
                            stdin=plaintext)
        cipher128 = self.ok("aes128", "encrypt", "--key", key_text.decode(), stdin=plaintext)
        sealed = self.ok("qr", "seal", "--key", key_text.decode(), "--code", code.decode(),
                         "--png", self.path("t.png")).decode()
        token = re.search(r"^salt: (\S+)$", sealed, re.M).group(1) + ":" + \
            re.search(r"^token: (\S+)$", sealed, re.M).group(1)
        text = base64.encodebytes(plaintext)
        out = self.path("out")
        # (command, input option, input, key option, key, secrets)
        rows = [
            (["aes256", "encrypt", "--iv-hex", iv], "", plaintext, "--key-hex-file", key_hex,
             [key_hex, key_bytes, plaintext]),
            (["aes256", "decrypt", "--iv-hex", iv], "", cipher256, "--key-hex-file", key_hex,
             [key_hex, key_bytes, plaintext]),
            (["aes256", "decrypt", "--iv-hex", iv, "--hex"], "", cipher256, "--key-hex-file",
             key_hex, [key_hex, key_bytes, plaintext, plaintext.hex().encode()]),
            (["aes128", "encrypt"], "", plaintext, "--key-file", key_text, [key_text, plaintext]),
            (["aes128", "decrypt"], "", cipher128, "--key-file", key_text, [key_text, plaintext]),
            (["aes128", "decrypt", "--hex"], "", cipher128, "--key-file", key_text,
             [key_text, plaintext, plaintext.hex().encode()]),
            (["hmac-sha256"], "", plaintext, "--key-file", key_text, [key_text, plaintext]),
            (["qr", "open"], None, token.encode() + b"\n", "--key-file", key_text,
             [key_text, code]),
            (["qr", "seal", "--png", self.path("s.png")], "--code-file", code, "--key-file",
             key_text, [key_text, code]),
        ]
        for command, input_flag, data, key_flag, key, secrets in rows:
            name = " ".join(command[:2])
            if name != "qr seal":  # which writes no secret, and takes no -o
                command = [*command, "-o", out]
            for way, args, stdin in self.ways(command, input_flag, data, key_flag, key):
                with self.subTest(command=name, way=way):
                    heap = self.run_dumped(args, stdin)
                    self.assert_none_left(heap, secrets)
        # Inputs with no key, and keys from the environment: (arguments, standard input,
        # secrets, whether what lands in out is one).
        env = {"KORVEL_KEY": key_hex.decode(), "KORVEL_TEXT": key_text.decode()}
        text_file = self.path("text", text)
        plain_file = self.path("plain", plaintext)
        others = [
            (["base64", "decode", "-o", out], text, [text, plaintext], True),
            (["base64", "decode", "-o", out, text_file], b"", [text, plaintext], True),
            (["base64", "decode", "-o", out], text_file, [text, plaintext], True),
            (["base64", "decode", "--hex", "-o", out], text, [text, plaintext], True),
            (["base64", "encode", "-o", out], plaintext, [plaintext], False),
            (["base64", "encode", "-o", out, plain_file], b"", [plaintext], False),
            (["aes256", "decrypt", "--key-hex-env", "KORVEL_KEY", "--iv-hex", iv, "-o", out],
             cipher256, [key_hex, key_bytes, plaintext], True),
            (["aes128", "decrypt", "--key-env", "KORVEL_TEXT", "-o", out], cipher128,
             [key_text, plaintext], True),
            (["randcode", "200", "-o", out], b"", [], True),
        ]
        for args, stdin, secrets, secret_output in others:
            with self.subTest(args=args, stdin=type(stdin).__name__):
                heap = self.run_dumped(args, stdin, env)
                if secret_output:
                    secrets = secrets + [read(out).rstrip(b"\n")]
                self.assert_none_left(heap, secrets)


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


class Messages(KorvelsecCase):
    """What a mistyped command line is told, word for word."""

    def test_unknown_and_mistyped_words(self):
        commands = "base64, aes128, aes256, gcm, digest, hmac-sha256, hmac, randcode, qr or help"
        rows = [
            (["aes128", "encrpyt", "file1", "x", "--key", "k"],
             "korvelsec aes128: unknown subcommand 'encrpyt'; expected encrypt or decrypt"),
            (["frobnicate"], f"korvelsec: unknown subcommand 'frobnicate'; expected {commands}"),
            (["digest", "sha512", "f"],
             "korvelsec digest: unknown subcommand 'sha512'; expected md5, sha1 or sha256"),
            (["base64", "encode", "--bogus"], "korvelsec base64 encode: unknown option '--bogus'"),
            (["base64", "encode", "x", "--bogus=3"],
             "korvelsec base64 encode: unknown option '--bogus'"),
            (["base64", "encode", "a", "b"], "korvelsec base64 encode: unexpected argument 'b'"),
            (["randcode", "abc"],
             "korvelsec randcode: N: expected a whole number from 1 to 2147483647, got 'abc'"),
            (["base64", "encode", "--wrap", "-1"],
             "korvelsec base64 encode: --wrap: expected a whole number from 0 to 1000000000, "
             "got '-1'"),
            (["qr", "seal", "--key", "k", "--code", "ABCD1234", "--color", "rainbow"],
             "korvelsec qr seal: --color: expected auto, always or never, got 'rainbow'"),
            (["help", "bogus"], f"korvelsec help: unknown command 'bogus'; expected {commands}"),
        ]
        for args, message in rows:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr.decode(), message + "\n")
                self.assertEqual(result.stdout, b"")

    def test_file_names_and_limits_in_messages(self):
        # A name is shown escaped: one line, nothing for the terminal to act on.
        odd = self.path("line\nbreak\x1b[31m")
        huge = self.path("huge")
        with open(huge, "wb") as f:
            f.truncate(3 * 1024 ** 3)  # sparse: no disk, and refused before it is mapped
        link = self.path("link.txt")
        os.symlink("elsewhere", link)
        k256 = ["--key-hex", "00" * 32, "--iv-hex", "00" * 16]
        # (arguments, status, the message's text after "korvelsec COMMAND: ")
        rows = [
            (["base64", "encode", odd], 1,
             f"cannot read {self.dir}/line\\nbreak\\x1b[31m: No such file or directory"),
            (["aes256", "encrypt", *k256, huge, "-o", self.path("c")], 1,
             f"{huge}: too large, the buffer cipher encrypts at most 2 GiB - 17 bytes"),
            (["aes128", "encrypt", "--key", "k", huge], 1,
             f"{huge}: too large, the text cipher takes at most 1610612719 bytes"),
            (["qr", "seal", "--key", "k", "--code", "ABCD1234", "--png", link], 1,
             f"cannot write {link}: it is a symbolic link, which is not followed (name the "
             "file it points to instead)"),
            (["aes256", "encrypt", "--key-file", "k", "--iv-hex", "00" * 16], 2,
             "unknown option '--key-file'; did you mean '--key-hex-file'?"),
            (["aes128", "encrypt", "--key-hex", "k"], 2,
             "unknown option '--key-hex'; did you mean '--key-env'?"),
        ]
        for args, status, message in rows:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, status)
                self.assertEqual(result.stderr.decode(),
                                 f"korvelsec {' '.join(args[:2])}: {message}\n")
        closed = subprocess.run(["sh", "-c", '"$1" randcode 8 >&-', "sh", KORVELSEC],
                                capture_output=True, timeout=60)
        self.assertEqual(closed.stderr,
                         b"korvelsec randcode: cannot write standard output: Bad file "
                         b"descriptor\n")

    def test_help_command_prints_the_help(self):
        for words in ([], ["aes128"], ["aes128", "encrypt"], ["qr", "seal"], ["randcode"]):
            with self.subTest(words=words):
                self.assertEqual(self.ok("help", *words), self.ok(*words, "--help"))

    def test_help_gives_the_input_limits(self):
        self.assertIn(b"2 GiB - 1", self.ok("--help"))
        self.assertNotIn(b"GiB", self.ok("digest", "md5", "--help"))  # it streams any size
        self.assertIn(b"2 GiB - 29", self.ok("gcm", "seal", "--help"))
        self.assertIn(b"1610612719", self.ok("aes128", "encrypt", "--help"))
        self.assertIn(b"2 GiB - 17", self.ok("aes256", "encrypt", "--help"))


# ---- QR symbols, read back by a real scanner ----

def ensure_tools(*names):
    """The QR tests need a scanner and a rasteriser; the project's own script installs them."""
    if all(shutil.which(n) for n in names):
        return
    subprocess.run([os.path.join(SOURCE_DIR, "scripts", "install-deps")], check=False)
    missing = [n for n in names if not shutil.which(n)]
    if missing:
        raise AssertionError(f"{', '.join(missing)} missing, and scripts/install-deps could not "
                             "install it")


class QrSymbols(KorvelsecCase):
    @classmethod
    def setUpClass(cls):
        ensure_tools("zbarimg", "rsvg-convert")

    def seal(self, *extra, key=("--key", "scanner key"), code="Zx81Q7_p"):
        out = self.ok("qr", "seal", *key, "--code", code, *extra).decode()
        salt = re.search(r"^salt: (\S+)$", out, re.M).group(1)
        token = re.search(r"^token: (\S+)$", out, re.M).group(1)
        return f"{salt}:{token}", out

    def assert_opens(self, text, code=b"Zx81Q7_p"):
        self.assertRegex(text, TOKEN_TEXT)
        self.assertEqual(self.ok("qr", "open", "--key", "scanner key", text), code + b"\n")
        # as a pipe from the scanner delivers it: on standard input, with a line break
        self.assertEqual(self.ok("qr", "open", "--key-env", "K", stdin=text.encode() + b"\n",
                                 env={"K": "scanner key"}), code + b"\n")

    def test_png_scans_to_the_token_text(self):
        png = self.path("token.png")
        text, out = self.seal("--png", png)
        self.assertNotIn("\u2588", out, "terminal art although --png was given")
        self.assertEqual(scan(png), text)
        self.assert_opens(text)

    def test_svg_rasterised_scans_to_the_token_text(self):
        svg, png = self.path("token.svg"), self.path("svg.png")
        text, _ = self.seal("--svg", svg, "--size", "5")
        subprocess.run(["rsvg-convert", "-o", png, svg], check=True, timeout=60)
        self.assertEqual(scan(png), text)
        self.assert_opens(text)

    def test_terminal_art_scans_to_the_token_text(self):
        key_file = self.path("key", b"scanner key\n")
        png = self.path("token.png")
        text, out = self.seal("--png", png, "--terminal", key=("--key-file", key_file))
        art = out.split("\n", 2)[2]
        rows = matrix_from_terminal_art(art)
        self.path("art.png", png_from_matrix(rows))
        self.assertEqual(scan(self.path("art.png")), text)
        self.assertEqual(scan(png), text, "the PNG and the art of one seal differ")
        self.assert_opens(text)

    def test_error_correction_m_and_a_quiet_zone_of_four(self):
        _, out = self.seal()
        rows = matrix_from_terminal_art(out.split("\n", 2)[2])
        side = len(rows)
        border = [(x, y) for y in range(side) for x in range(side)
                  if min(x, y) < 4 or max(x, y) >= side - 4]
        self.assertFalse(any(rows[y][x] for x, y in border), "dark module in the quiet zone")
        self.assertTrue(rows[4][4] and rows[4][side - 5] and rows[side - 5][4], "finder corners")
        self.assertEqual(error_correction_level(rows), "M")

    def test_png_size_is_modules_times_size(self):
        png = self.path("token.png")
        self.seal("--png", png, "--size", "3")
        with open(png, "rb") as f:
            width, height = struct.unpack(">II", f.read(24)[16:24])
        self.assertEqual(width, height)
        self.assertEqual(width % 3, 0)
        modules = width // 3 - 8
        self.assertEqual((modules - 17) % 4, 0, f"{modules} modules is no QR version")

    def test_art_sets_its_own_colours_only_on_a_terminal(self):
        # Dark on light whatever the terminal's theme, so a camera can read it off the screen;
        # a pipe gets plain characters.
        _, piped = self.seal()
        self.assertNotIn("\x1b", piped)
        controller, terminal = os.openpty()
        with os.fdopen(controller, "rb") as screen:
            subprocess.run([KORVELSEC, "qr", "seal", "--key", "k", "--code", "Zx81Q7_p"],
                           stdin=subprocess.DEVNULL, stdout=terminal, check=True, timeout=60)
            os.close(terminal)
            shown = b""
            try:
                while chunk := screen.read1(65536):
                    shown += chunk
            except OSError:  # EIO: the terminal's last writer has gone
                pass
            shown = shown.decode()
        art = shown.replace("\r\n", "\n").split("\n", 2)[2].splitlines()
        self.assertTrue(art)
        for line in art:
            self.assertRegex(line, r"\A\x1b\[30;107m[ \u2580\u2584\u2588]+\x1b\[0m\Z")
        # Each seal draws its own salt, and a salt can change the symbol's version, so the
        # forced art is held to the same form, not to the same number of lines.
        forced = self.seal("--color", "always")[1].split("\n", 2)[2].splitlines()
        self.assertTrue(forced)
        for line in forced:
            self.assertRegex(line, r"\A\x1b\[30;107m[ \u2580\u2584\u2588]+\x1b\[0m\Z")


class ReadmeCommands(KorvelsecCase):
    """The shell block of the README's tool section, run as a reader pastes it: in an empty
    folder, with the built tool first on PATH. It must make its own inputs, succeed at every
    step, print what its comments promise and nothing on standard error, and its round trips
    must give the plaintext back, readable by the reader alone (its umask 077)."""

    @classmethod
    def setUpClass(cls):
        ensure_tools("zbarimg", "openssl")

    def test_the_readme_commands_run_as_written_in_an_empty_folder(self):
        with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        section = readme.split("## The `korvelsec` tool", 1)[1].split("\n## ", 1)[0]
        script = section.split("```sh\n", 1)[1].split("```", 1)[0]
        self.assertEqual(os.listdir(self.dir), [])
        env = dict(os.environ, PATH=os.path.dirname(KORVELSEC) + os.pathsep + os.environ["PATH"])
        env.pop("KORVEL_KEY", None)
        # errexit stops the run at a failing line, where a reader would see it fail; a failure
        # on the left of && shows in the lines checked below.
        result = subprocess.run(["bash", "-euo", "pipefail", "-c", script], cwd=self.dir, env=env,
                                capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        # zbarimg says so on standard error where there is no system D-Bus (a container).
        stderr = [line for line in result.stderr.splitlines()
                  if not re.fullmatch(r"Connection (Error \(.*\)|Null)", line)]
        self.assertEqual(stderr, [])
        expected = ["plain.txt: OK", "opened.txt: OK", "decrypted.txt: OK", "decoded.txt: OK",
                    "MAC good", "salt: [0-9A-Za-z]{8}", "token: [0-9a-f]{64}", "AB12cd34"]
        lines = result.stdout.splitlines()
        self.assertEqual(len(lines), len(expected), result.stdout)
        for pattern, line in zip(expected, lines):
            self.assertRegex(line, f"^{pattern}$")
        plain = read(self.path("plain.txt"))
        for name in ("opened.txt", "decrypted.txt", "decoded.txt"):
            self.assertEqual(read(self.path(name)), plain, name)
            self.assertEqual(os.stat(self.path(name)).st_mode & 0o077, 0, name)


class InstalledBinary(KorvelsecCase):
    """The installed tool finds the installed library beside it, wherever the prefix is moved.

    Needs KORVELSEC_BUILD_DIR (the build tree to install) and CMAKE_COMMAND, as CTest sets."""

    labels = ("install",)

    def test_every_command_from_a_moved_prefix(self):
        build_dir, cmake = os.environ.get("KORVELSEC_BUILD_DIR"), os.environ.get("CMAKE_COMMAND")
        if not build_dir or not cmake:
            self.skipTest("KORVELSEC_BUILD_DIR and CMAKE_COMMAND not set")
        installed, moved = self.path("installed"), self.path("moved")
        subprocess.run([cmake, "--install", build_dir, "--prefix", installed], check=True,
                       capture_output=True, timeout=300)
        os.rename(installed, moved)
        binary = os.path.join(moved, "bin", "korvelsec")
        env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}

        def tool(*args, stdin=b""):
            result = subprocess.run([binary, *args], input=stdin, capture_output=True, env=env,
                                    timeout=120)
            self.assertEqual(result.returncode, 0, f"{args}: {result.stderr!r}")
            return result.stdout

        self.assertEqual(tool("base64", "encode", stdin=b"foobar"), b"Zm9vYmFy\n")
        self.assertEqual(tool("digest", "sha256", stdin=b"abc"),
                         b"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  -\n")
        self.assertEqual(tool("aes256", "decrypt", "--key-hex", SP800_38A_KEY, "--iv-hex",
                              SP800_38A_IV, stdin=SP800_38A_CIPHER), SP800_38A_PLAIN)
        text = tool("aes128", "encrypt", "--key", "k", stdin=b"x")
        self.assertEqual(tool("aes128", "decrypt", "--key", "k", stdin=text), b"x")
        self.assertEqual(tool("hmac-sha256", "--key", "Jefe", stdin=b"what do ya want for nothing?"),
                         b"5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843\n")
        self.assertRegex(tool("randcode", "8").decode(), r"\A[0-9A-Za-z]{8}\n\Z")
        sealed = tool("qr", "seal", "--key", "k", "--code", "ABCD1234").decode()
        salt = re.search(r"^salt: (\S+)$", sealed, re.M).group(1)
        token = re.search(r"^token: (\S+)$", sealed, re.M).group(1)
        self.assertEqual(tool("qr", "open", "--key", "k", f"{salt}:{token}"), b"ABCD1234\n")


def groups(namespace):
    return [c for c in namespace.values()
            if isinstance(c, type) and issubclass(c, KorvelsecCase) and c is not KorvelsecCase]


def main(namespace=None):
    """Runs the groups of the script whose globals are namespace, this one's when None: a
    script of more groups imports this one and calls main(globals())."""
    global KORVELSEC, SOURCE_DIR
    namespace = globals() if namespace is None else namespace
    if sys.argv[1:] == ["--list-groups"]:
        for group in groups(namespace):
            print(group.__name__ + (":" + ",".join(group.labels) if group.labels else ""))
        return
    if len(sys.argv) < 3:
        sys.exit(namespace["__doc__"])
    KORVELSEC, SOURCE_DIR = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]], verbosity=2)


if __name__ == "__main__":
    main()
