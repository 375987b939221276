#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""End-to-end tests of korvelsec, gcm seal and open: the sealed box.

    test_gcm.py KORVELSEC SOURCE_DIR [unittest arguments, e.g. a test class name]
    test_gcm.py --list-groups

The helpers, the arguments and the groups' conventions are korvelsec_support.py's.
"""
import os
import subprocess

import korvelsec_support as support
from korvelsec_support import KorvelsecCase, mode_of, read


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
        result = subprocess.run([support.KORVELSEC, "gcm", "seal", "--key-hex-file", self.key_file],
                                input=b"abc", stdout=terminal, stderr=subprocess.PIPE, timeout=60)
        os.close(terminal)
        os.close(controller)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"-o FILE", result.stderr)


if __name__ == "__main__":
    support.main(globals())
