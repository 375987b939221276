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


class SeveralBoxes(KorvelsecCase):
    """gcm seal and open of several files: each to FILE.box and back beside it, never over an
    existing file, the others done when one fails, as gzip does."""

    def setUp(self):
        super().setUp()
        self.key = ["--key-hex-file", self.path("key.hex", b"42" * 32)]
        self.files = {"one": b"first\n", "two": b"", "sp ace": bytes(range(256))}
        for name, content in self.files.items():
            self.path(name, content)

    def run_here(self, *args):
        return support.run("gcm", *args, cwd=self.dir, umask=0o022)

    def assert_failed(self, result, status, fragments):
        lines = result.stderr.decode().splitlines()
        self.assertEqual(result.returncode, status, lines)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(len(lines), len(fragments), lines)
        for line, fragment in zip(lines, fragments):
            self.assertTrue(line.startswith("korvelsec gcm "), line)
            self.assertIn(fragment, line)

    def test_each_file_to_its_box_and_back(self):
        names = list(self.files)
        self.assertEqual(self.ok("gcm", "seal", *self.key, *names, cwd=self.dir), b"")
        for name in names:
            self.assertEqual(mode_of(self.path(name + ".box")), 0o644)
            os.unlink(self.path(name))
        self.assertEqual(self.ok("gcm", "open", *self.key, *(n + ".box" for n in names),
                                 cwd=self.dir, umask=0o022), b"")
        for name, content in self.files.items():
            self.assertEqual(read(self.path(name)), content)
            self.assertEqual(mode_of(self.path(name)), 0o600)
        # One file without -o stays on standard output.
        self.assertEqual(self.ok("gcm", "open", *self.key, "one.box", cwd=self.dir), b"first\n")

    def test_a_failure_does_not_stop_the_others(self):
        result = self.run_here("seal", *self.key, "one", "missing", "two")
        self.assert_failed(result, 1, ["missing"])
        self.assertTrue(os.path.exists(self.path("one.box")))
        self.assertTrue(os.path.exists(self.path("two.box")))
        self.assertFalse(os.path.exists(self.path("missing.box")))
        box = bytearray(read(self.path("two.box")))
        box[-1] ^= 1
        self.path("bad.box", bytes(box))
        os.unlink(self.path("one"))
        result = self.run_here("open", *self.key, "bad.box", "one.box", "one")
        self.assert_failed(result, 1, ["bad.box: wrong key", "one: not named FILE.box"])
        self.assertEqual(read(self.path("one")), b"first\n")
        self.assertFalse(os.path.exists(self.path("bad")))

    def test_existing_files_are_not_overwritten(self):
        self.path("one.box", b"precious")
        self.path("old.box", b"precious")
        self.path("old", b"mine")
        self.assert_failed(self.run_here("seal", *self.key, "one", "two"), 1,
                           ["one: one.box exists already"])
        os.unlink(self.path("two"))
        self.assert_failed(self.run_here("open", *self.key, "two.box", "old.box"), 1,
                           ["old.box: old exists already"])
        self.assertEqual(read(self.path("one.box")), b"precious")
        self.assertEqual(read(self.path("old")), b"mine")
        self.assertEqual(read(self.path("two")), b"")

    def test_names_that_cannot_be_opened_to(self):
        os.mkdir(self.path("folder"))
        result = self.run_here("open", *self.key, ".box", "folder/.box", "one", "one.boxes")
        self.assert_failed(result, 1, [".box: not named", "folder/.box: not named",
                                       "one: not named", "one.boxes: not named"])

    def test_usage_errors_write_nothing(self):
        before = sorted(os.listdir(self.dir))
        for args, fragment in ((["seal", "one", "two", "-o", "out"], "-o takes one input"),
                               (["open", "one.box", "two.box", "-o", "out"], "-o takes one"),
                               (["seal", "one", "-"], "standard input"),
                               (["open", "-", "two.box"], "standard input")):
            with self.subTest(args=args):
                self.assert_failed(self.run_here(args[0], *self.key, *args[1:]), 2, [fragment])
        self.assertEqual(sorted(os.listdir(self.dir)), before)


class AssociatedDataFiles(KorvelsecCase):
    """--aad-file holds at most 64 MiB, refused by its size before a byte is read, or as soon
    as one byte past it arrives from a pipe or a device; it shares standard input with
    neither the input nor the key (a usage error, nothing read), and what it reads from a pipe
    is the associated data a file of the same bytes gives."""

    KEY = bytes(range(32))
    LIMIT = 64 << 20
    MEMORY = 512 << 20  # RLIMIT_DATA of the refused runs: a few times the limit, no more

    def setUp(self):
        super().setUp()
        self.key_file = self.path("key.hex", (self.KEY.hex() + "\n").encode())
        self.data = self.path("data", b"the plaintext")

    def sparse(self, name, size):
        path = self.path(name)
        with open(path, "wb") as f:
            f.truncate(size)  # zeros that cost no disk
        return path

    def test_the_limit_itself_is_taken(self):
        from cryptography.hazmat.primitives.ciphers.aead import AESGCM
        box = self.ok("gcm", "seal", "--key-hex-file", self.key_file, "--aad-file",
                      self.sparse("aad", self.LIMIT), "-o", "-", self.data)
        self.assertEqual(AESGCM(self.KEY).decrypt(box[:12], box[12:], bytes(self.LIMIT)),
                         b"the plaintext")

    def test_larger_and_endless_files_are_refused_naming_the_limit(self):
        over = self.sparse("over", self.LIMIT + 1)
        huge = self.sparse("huge", 3 << 30)
        # (command, --aad-file, standard input: a file name, or "pipe" for the limit and one
        # byte more through a pipe)
        rows = [
            ("seal", over, os.devnull), ("open", over, os.devnull),
            ("seal", huge, os.devnull), ("seal", "-", huge),
            ("seal", "/dev/zero", os.devnull), ("open", "/dev/zero", os.devnull),
            ("seal", "-", "pipe"),
        ]
        for command, aad, stdin in rows:
            with self.subTest(command=command, aad=aad, stdin=stdin):
                args = ["gcm", command, "--key-hex-file", self.key_file, "--aad-file", aad,
                        "-o", "-", self.data]
                if stdin == "pipe":
                    result = support.run_piped(["head", "-c", str(self.LIMIT + 1), "/dev/zero"],
                                               args, self.MEMORY)
                else:
                    with open(stdin, "rb") as source:
                        result = support.run_limited(args, source, self.MEMORY)
                        if stdin == huge:
                            # Refused by its size: standard input was not read at all.
                            self.assertEqual(os.lseek(source.fileno(), 0, os.SEEK_CUR), 0)
                message = result.stderr.decode(errors="replace")
                self.assertEqual(result.returncode, 1, message)
                self.assertRegex(message, r"\Akorvelsec gcm [a-z]+: [^\n]+: too large, "
                                 r"--aad-file reads at most 67108864 bytes \(64 MiB\)\n\Z")
                self.assertEqual(result.stdout, b"")

    def test_standard_input_goes_to_one_reader(self):
        data = b"the plaintext"
        key_hex = (self.KEY.hex() + "\n").encode()
        # (arguments, standard input, the option the message names)
        rows = [
            (["--key-hex-file", "-", "--aad-file", "-", self.data], key_hex, "--key-hex-file -"),
            (["--key-hex-file", "/dev/stdin", "--aad-file", "-", self.data], key_hex,
             "--key-hex-file /dev/stdin"),
            (["--key-hex-file", "-", "--aad-file", "/dev/fd/0", self.data], key_hex,
             "--key-hex-file -"),
            (["--key-hex-file", self.key_file, "--aad-file", "-"], data, "the input"),
            (["--key-hex-file", self.key_file, "--aad-file", "-", "-"], data, "the input"),
        ]
        for command in ("seal", "open"):
            for args, stdin, reader in rows:
                with self.subTest(command=command, args=args):
                    result = self.fails(2, f"{reader} reads standard input already", "gcm",
                                        command, *args, "-o", "-", stdin=stdin)
                    self.assertEqual(result.stdout, b"")

    def test_associated_data_from_a_pipe(self):
        box = self.ok("gcm", "seal", "--key-hex-file", self.key_file, "--aad-file", "-",
                      "-o", "-", self.data, stdin=b"header v1")
        self.assertEqual(self.ok("gcm", "open", "--key-hex-file", self.key_file, "--aad",
                                 "header v1", "-o", "-", stdin=box), b"the plaintext")
        self.fails(1, "associated data", "gcm", "open", "--key-hex-file", self.key_file,
                   "--aad", "header v2", "-o", "-", stdin=box)


if __name__ == "__main__":
    support.main(globals())
