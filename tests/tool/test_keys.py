#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""End-to-end tests of korvelsec, key new.

    test_keys.py KORVELSEC SOURCE_DIR [unittest arguments, e.g. a test class name]
    test_keys.py --list-groups

The helpers, the arguments and the groups' conventions are korvelsec_support.py's.
"""
import os
import subprocess

import korvelsec_support as support
from korvelsec_support import KorvelsecCase, mode_of, read


class NewKeys(KorvelsecCase):
    """key new: 32 fresh bytes, raw or as hex text, written as a secret and read at once by
    --key-hex-file."""

    def test_raw_and_hex_keys(self):
        raw = [self.ok("key", "new", "-o", "-") for _ in range(2)]
        text = [self.ok("key", "new", "--hex") for _ in range(2)]
        for key in raw:
            self.assertEqual(len(key), 32)
        for key in text:
            self.assertRegex(key.decode(), r"\A[0-9a-f]{64}\n\Z")
        self.assertEqual(len({*raw, *(bytes.fromhex(k.decode()) for k in text)}), 4,
                         "two keys alike")

    def test_a_key_file_is_the_owners_alone(self):
        key = self.path("key.hex")
        for existing in (None, 0o644):
            with self.subTest(existing=existing):
                if existing is not None:
                    os.chmod(key, existing)
                self.ok("key", "new", "--hex", "-o", key, umask=0)
                self.assertEqual(mode_of(key), 0o600)
                self.assertRegex(read(key).decode(), r"\A[0-9a-f]{64}\n\Z")

    def test_raw_key_is_not_written_to_a_terminal(self):
        for args, refused in ((["key", "new"], True), (["key", "new", "--hex"], False)):
            with self.subTest(args=args):
                controller, terminal = os.openpty()
                result = subprocess.run([support.KORVELSEC, *args], stdout=terminal,
                                        stderr=subprocess.PIPE, timeout=60)
                os.close(terminal)
                shown = os.read(controller, 4096) if not refused else b""
                os.close(controller)
                self.assertEqual(result.returncode, 1 if refused else 0, result.stderr)
                if refused:
                    self.assertIn(b"-o FILE", result.stderr)
                else:
                    self.assertRegex(shown.decode(), r"\A[0-9a-f]{64}\r?\n\Z")

    def test_a_refused_output_is_left_as_it_was(self):
        target = self.path("target", b"precious\n")
        link = self.path("link")
        os.symlink(target, link)
        self.fails(1, "symbolic link", "key", "new", "--hex", "-o", link)
        self.assertEqual(read(target), b"precious\n")
        self.fails(2, "--output", "key", "new", "-o", "")
        self.fails(2, "unexpected argument", "key", "new", "extra")

    def test_where_getrandom_is_missing_forbidden_short_or_failing(self):
        if support.sanitized():
            self.skipTest("a sanitizer's runtime must be preloaded first")
        for mode in ("enosys", "zero", "short"):
            with self.subTest(mode=mode):
                env = {"LD_PRELOAD": os.environ["KORVELSEC_PRELOAD_GETRANDOM"],
                       "KORVELSEC_GETRANDOM": mode}
                keys = {self.ok("key", "new", "--hex", env=env) for _ in range(2)}
                self.assertEqual(len(keys), 2)
                for key in keys:
                    self.assertRegex(key.decode(), r"\A[0-9a-f]{64}\n\Z")
                    self.assertNotIn(b"0000000000", key, "bytes left undrawn")
        env = {"LD_PRELOAD": os.environ["KORVELSEC_PRELOAD_GETRANDOM"], "KORVELSEC_GETRANDOM": "eio"}
        result = self.fails(1, "random generator failed", "key", "new", "--hex", env=env)
        self.assertEqual(result.stdout, b"")

    def test_the_key_file_seals_and_opens_at_once(self):
        from cryptography.hazmat.primitives.ciphers.aead import AESGCM
        key = self.path("key.hex")
        self.ok("key", "new", "--hex", "-o", key)
        box = self.ok("gcm", "seal", "--key-hex-file", key, "-o", "-", stdin=b"plaintext")
        self.assertEqual(self.ok("gcm", "open", "--key-hex-file", key, stdin=box), b"plaintext")
        secret = bytes.fromhex(read(key).decode())
        self.assertEqual(AESGCM(secret).decrypt(box[:12], box[12:], None), b"plaintext")
        iv = ["--iv-hex", "00" * 16]
        cipher = self.ok("aes256", "encrypt", "--key-hex-file", key, *iv, "-o", "-",
                         stdin=b"plaintext")
        self.assertEqual(self.ok("aes256", "decrypt", "--key-hex-file", key, *iv, stdin=cipher),
                         b"plaintext")


if __name__ == "__main__":
    support.main(globals())
