#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""End-to-end tests of korvelsec, the tool as a whole: known answers of every command, failures
and messages, wiped secrets, the README and the installed binary.

    test_korvelsec.py KORVELSEC SOURCE_DIR [unittest arguments, e.g. a test class name]
    test_korvelsec.py --list-groups

The helpers, the arguments and the groups' conventions are korvelsec_support.py's.
"""
import base64
import hashlib
import os
import re
import subprocess

import korvelsec_support as support
from korvelsec_support import (
    SP800_38A_CIPHER, SP800_38A_IV, SP800_38A_KEY, SP800_38A_PLAIN, TOKEN_17_BYTE_BLOCK,
    TOKEN_GOOD, TOKEN_GOOD_CODE, TOKEN_KEY, TOKEN_UNPRINTABLE_FILLER, ensure_tools,
    KorvelsecCase, read, run, sanitized)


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


class Messages(KorvelsecCase):
    """What a mistyped command line is told, word for word."""

    def test_unknown_and_mistyped_words(self):
        commands = (
            "base64, aes128, aes256, gcm, stream, digest, hmac-sha256, hmac, randcode, key, qr or help")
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
        closed = subprocess.run(["sh", "-c", '"$1" randcode 8 >&-', "sh", support.KORVELSEC],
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
        for verb in ("seal", "open"):  # where the stream takes over
            self.assertIn(b"korvelsec stream " + verb.encode(), self.ok("gcm", verb, "--help"))
        self.assertNotIn(b"GiB -", self.ok("stream", "seal", "--help"))
        self.assertIn(b"1610612719", self.ok("aes128", "encrypt", "--help"))
        self.assertIn(b"2 GiB - 17", self.ok("aes256", "encrypt", "--help"))


# ---- QR symbols, read back by a real scanner ----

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
            result = subprocess.run([support.KORVELSEC, *args], input=stdin, capture_output=True,
                                    env=full_env, timeout=120)
        else:
            with open(stdin, "rb") as source:
                result = subprocess.run([support.KORVELSEC, *args], stdin=source, capture_output=True,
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
        streamed = self.ok("stream", "seal", "--segment", "4k", "--key-hex", key_hex.decode(),
                           "-o", "-", stdin=plaintext)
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
            (["stream", "seal", "--segment", "4k"], "", plaintext, "--key-hex-file", key_hex,
             [key_hex, key_bytes, plaintext]),
            (["stream", "open", "--segment", "4k"], "", streamed, "--key-hex-file", key_hex,
             [key_hex, key_bytes, plaintext]),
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
            # The text of a key is the key: encode leaves its lines no more than decode does.
            (["base64", "encode", "-o", out], plaintext, [plaintext], True),
            (["base64", "encode", "-o", out, plain_file], b"", [plaintext], True),
            (["base64", "encode", "--wrap", "76", "-o", out], plain_file, [plaintext], True),
            (["aes256", "decrypt", "--key-hex-env", "KORVEL_KEY", "--iv-hex", iv, "-o", out],
             cipher256, [key_hex, key_bytes, plaintext], True),
            (["aes128", "decrypt", "--key-env", "KORVEL_TEXT", "-o", out], cipher128,
             [key_text, plaintext], True),
            (["stream", "open", "--segment", "4k", "--range", "5000:60000", "--key-hex-env",
              "KORVEL_KEY", "-o", out, self.path("streamed", streamed)], b"",
             [key_hex, key_bytes, plaintext], True),
            (["randcode", "200", "-o", out], b"", [], True),
            (["key", "new", "-o", out], b"", [], True),
            (["key", "new", "--hex", "-o", out], b"", [], True),
        ]
        for args, stdin, secrets, secret_output in others:
            with self.subTest(args=args, stdin=type(stdin).__name__):
                heap = self.run_dumped(args, stdin, env)
                if secret_output:
                    result = read(out).rstrip(b"\n")
                    secrets = secrets + [result]
                    if args[:3] == ["key", "new", "--hex"]:  # and the bytes it spells
                        secrets.append(bytes.fromhex(result.decode()))
                self.assert_none_left(heap, secrets)


class ReadmeCommands(KorvelsecCase):
    """The shell block of the README's tool section, run as a reader pastes it: in an empty
    folder, with the built tool first on PATH. It must make its own inputs, succeed at every
    step, print what its comments promise and nothing on standard error, and its round trips
    must give the plaintext back, readable by the reader alone (its umask 077)."""

    @classmethod
    def setUpClass(cls):
        ensure_tools("zbarimg", "openssl")

    def test_the_readme_commands_run_as_written_in_an_empty_folder(self):
        with open(os.path.join(support.SOURCE_DIR, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        section = readme.split("## The `korvelsec` tool", 1)[1].split("\n## ", 1)[0]
        script = section.split("```sh\n", 1)[1].split("```", 1)[0]
        self.assertEqual(os.listdir(self.dir), [])
        env = dict(os.environ,
                   PATH=os.path.dirname(support.KORVELSEC) + os.pathsep + os.environ["PATH"])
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
        expected = ["at dawn", "plain.txt: OK", "opened.txt: OK", "decrypted.txt: OK",
                    "decoded.txt: OK", "MAC good", "salt: [0-9A-Za-z]{8}", "token: [0-9a-f]{64}", "AB12cd34"]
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


if __name__ == "__main__":
    support.main(globals())
