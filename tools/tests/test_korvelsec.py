#!/usr/bin/env python3
"""End-to-end tests of korvelsec: run the built binary as a user would and check what it prints,
writes and exits with.

    test_korvelsec.py KORVELSEC SOURCE_DIR [unittest arguments, e.g. a test class name]

SOURCE_DIR is the project's root; the QR tests install a missing zbarimg or rsvg-convert with
its scripts/install-deps.
"""
import base64
import os
import re
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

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
            (["digest", "md5"], b"", b"D41D8CD98F00B204E9800998ECF8427E  -\n"),
            (["digest", "md5"], b"abc", b"900150983CD24FB0D6963F7D28E17F72  -\n"),
            (["digest", "sha1"], b"abc", b"A9993E364706816ABA3E25717850C26C9CD0D89D  -\n"),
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
        self.assertEqual(out.decode(), f"900150983CD24FB0D6963F7D28E17F72  {a}\n"
                                       "900150983CD24FB0D6963F7D28E17F72  -\n"
                                       f"D41D8CD98F00B204E9800998ECF8427E  {b}\n")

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
            (["aes128", "decrypt", "--key", "right"], b"", "16-byte blocks"),
            (["aes256", "decrypt", *k256], SP800_38A_CIPHER, "wrong key or IV"),
            (["aes256", "decrypt", *k256], SP800_38A_CIPHER[:-1], "16-byte blocks"),
            (["aes256", "decrypt", *k256], b"", "16-byte blocks"),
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
        self.assertRegex(self.ok("--version").decode(), r"\Akorvelsec \d+\.\d+\.\d+\n\Z")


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

    def test_public_outputs_follow_the_umask_or_the_replaced_file(self):
        out = self.path("public")
        self.ok("base64", "encode", "-o", out, stdin=b"x", umask=0o027)
        self.assertEqual(mode_of(out), 0o640)
        for mode, expected in ((0o4755, 0o755), (0o2750, 0o750), (0o1644, 0o644),
                               (0o604, 0o604), (0o6777, 0o777)):
            with self.subTest(mode=oct(mode)):
                os.chmod(out, mode)
                self.ok("base64", "encode", "-o", out, stdin=b"x")
                self.assertEqual(mode_of(out), expected)

    def test_root_replacing_another_users_setuid_file(self):
        if not is_root():
            self.skipTest("needs root: the file must belong to another user")
        shared = self.path("shared")
        os.mkdir(shared)
        os.chmod(shared, 0o1777)
        planted = os.path.join(shared, "tool")
        with open(planted, "wb") as f:
            f.write(b"#!/bin/sh\n")
        os.chown(planted, NOBODY, NOBODY)
        os.chmod(planted, 0o4755)
        self.ok("base64", "encode", "-o", planted, stdin=b"x", umask=0o022)
        info = os.lstat(planted)
        self.assertEqual(stat.S_IMODE(info.st_mode), 0o644)
        self.assertEqual(info.st_uid, 0)
        self.assertEqual(self.leftovers(shared), [])

    def test_the_longest_legal_names(self):
        for length in (247, 248, 255):
            with self.subTest(length=length):
                out = self.path("n" * length)
                self.ok("randcode", "8", "-o", out)
                self.assertRegex(read(out).decode(), r"\A[0-9A-Za-z]{8}\n\Z")
        self.assertEqual(self.leftovers(), [])

    def test_interrupted_write_leaves_the_old_file_and_no_temporary(self):
        for signal_number in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=signal_number):
                out = self.path("out", b"old")
                tool = subprocess.Popen([KORVELSEC, "base64", "encode", "-o", out],
                                        stdin=subprocess.PIPE, stderr=subprocess.PIPE,
                                        preexec_fn=lambda: os.umask(0))
                try:
                    tool.stdin.write(b"x" * 1000)
                    tool.stdin.flush()
                    deadline = time.monotonic() + 30
                    while not self.leftovers() and time.monotonic() < deadline:
                        time.sleep(0.01)
                    self.assertTrue(self.leftovers(), "no temporary file appeared")
                    # Its mode is widened only once the data is in.
                    self.assertEqual(mode_of(self.path(self.leftovers()[0])), 0o600)
                    tool.send_signal(signal_number)
                    tool.wait(timeout=30)
                finally:
                    if tool.poll() is None:
                        tool.kill()
                        tool.wait()
                    tool.stdin.close()
                    tool.stderr.close()
                self.assertEqual(tool.returncode, -signal_number)
                self.assertEqual(self.leftovers(), [])
                self.assertEqual(read(out), b"old")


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
        for source, fragment in rows:
            with self.subTest(source=source):
                self.fails(2, fragment, "aes256", "encrypt", *source, "--iv-hex", "00" * 16,
                           env={"KORVEL_HEX": "zz" * 32})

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
        commands = "base64, aes128, aes256, digest, hmac-sha256, randcode, qr or help"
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

    def test_help_command_prints_the_help(self):
        for words in ([], ["aes128"], ["aes128", "encrypt"], ["qr", "seal"], ["randcode"]):
            with self.subTest(words=words):
                self.assertEqual(self.ok("help", *words), self.ok(*words, "--help"))

    def test_help_gives_the_input_limits(self):
        self.assertIn(b"2 GiB - 1", self.ok("--help"))
        self.assertIn(b"2 GiB - 1", self.ok("digest", "md5", "--help"))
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


def scan(png_path):
    result = subprocess.run(["zbarimg", "--raw", "-q", png_path], capture_output=True, timeout=60)
    return result.stdout.decode().rstrip("\n")


def png_from_matrix(rows, scale=4):
    """A greyscale PNG of a module matrix (True = dark), written with the standard library only."""
    side = len(rows) * scale
    raw = b"".join(b"\x00" + bytes(0 if rows[y // scale][x // scale] else 255 for x in range(side))
                   for y in range(side))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def matrix_from_terminal_art(art):
    """Half-block art back to modules: each character is two modules, one above the other."""
    halves = {" ": (False, False), "\u2580": (True, False), "\u2584": (False, True),
              "\u2588": (True, True)}
    lines = re.sub(r"\x1b\[[0-9;]*m", "", art).splitlines()
    side = len(lines[0])
    rows = []
    for line in lines:
        pairs = [halves[c] for c in line]
        rows += [[top for top, _ in pairs], [bottom for _, bottom in pairs]]
    return rows[:side]


def error_correction_level(rows, quiet=4):
    """The level written in the symbol's format information, next to the top-left finder."""
    def module(x, y):
        return rows[y + quiet][x + quiet]

    def bits(cells):
        return int("".join("1" if module(x, y) else "0" for x, y in cells), 2)

    order = [(i, 8) for i in range(6)] + [(7, 8), (8, 8), (8, 7)] + [(8, j) for j in range(5, -1, -1)]
    readings = {bits(order), bits([(y, x) for x, y in order])}
    for data in range(32):
        remainder = data << 10
        for shift in range(4, -1, -1):
            if remainder & (1 << (shift + 10)):
                remainder ^= 0x537 << shift
        if (((data << 10) | remainder) ^ 0x5412) in readings:
            return "MLHQ"[data >> 3]
    return None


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
        forced = self.seal("--color", "always")[1].split("\n", 2)[2].splitlines()
        self.assertEqual(len(forced), len(art))
        self.assertTrue(all(line.startswith("\x1b[30;107m") for line in forced))


class ReadmeCommands(KorvelsecCase):
    """The commands of the README's tool section run as written, in a folder with the files
    they name."""

    @classmethod
    def setUpClass(cls):
        ensure_tools("zbarimg")

    def test_the_readme_commands_run_as_written(self):
        with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        section = readme.split("## The `korvelsec` tool", 1)[1].split("\n## ", 1)[0]
        script = section.split("```sh\n", 1)[1].split("```", 1)[0]
        for name, content in (("plain.bin", os.urandom(1000)), ("file1", b"one"),
                              ("file2", b"two")):
            self.path(name, content)
        env = dict(os.environ, PATH=os.path.dirname(KORVELSEC) + os.pathsep + os.environ["PATH"])
        env.pop("KORVEL_KEY", None)
        result = subprocess.run(["bash", "-euo", "pipefail", "-c", script], cwd=self.dir, env=env,
                                capture_output=True, timeout=120)
        # (zbarimg may complain on stderr about a missing D-Bus; only the status counts)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        self.assertEqual(read(self.path("copy.bin")), read(self.path("plain.bin")))
        self.assertEqual(read(self.path("plain.out")), read(self.path("plain.bin")))
        self.assertIn(b"AB12cd34\n", result.stdout)


class InstalledBinary(KorvelsecCase):
    """The installed tool finds the installed library beside it, wherever the prefix is moved.

    Needs KORVELSEC_BUILD_DIR (the build tree to install) and CMAKE_COMMAND, as CTest sets."""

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


def main():
    global KORVELSEC, SOURCE_DIR
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    KORVELSEC, SOURCE_DIR = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]], verbosity=2)


if __name__ == "__main__":
    main()
