#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Opens tokens sealed by `korvelsec qr seal` (the library's QRCodeEncrypt) with
open_token.py, and checks that it refuses wrong keys, wrong salts, damaged and malformed
tokens, started as a shell starts it and as the README's scanner line pipes into it; then
seals a token the way open_token.py reads the format and has the tool open it.

    test_open_token.py KORVELSEC SOURCE_DIR
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

if __name__ == "__main__":
    KORVELSEC, SOURCE_DIR = sys.argv.pop(1), os.path.abspath(sys.argv.pop(1))
    EXAMPLES_DIR = os.path.join(SOURCE_DIR, "examples")
    sys.path.insert(0, EXAMPLES_DIR)
import open_token  # noqa: E402

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes  # noqa: E402

KEY_TEXT = "shared key text: \u00e9t\u00e9"


def seal(code, key_text=KEY_TEXT):
    """(salt, token) of a token the tool sealed; the key goes in through the environment.
    The tool prints the salt and token lines first, then draws the symbol."""
    env = dict(os.environ, KORVEL_EXAMPLE_KEY=key_text)
    out = subprocess.run([KORVELSEC, "qr", "seal", "--key-env", "KORVEL_EXAMPLE_KEY",
                          "--code", code],
                         env=env, capture_output=True, text=True, check=True).stdout
    fields = dict(line.split(": ", 1) for line in out.splitlines() if ": " in line)
    return fields["salt"], fields["token"]


def flip_bit(token, bit):
    data = bytearray(bytes.fromhex(token))
    data[bit // 8] ^= 1 << (bit % 8)
    return data.hex()


class OpensSealedTokens(unittest.TestCase):
    def test_codes_come_back(self):
        for code in ["AB12cd34", "00000000", "zzzzzzzz", "a-b c!d?"]:
            salt, token = seal(code)
            with self.subTest(code=code):
                self.assertEqual(open_token.open_token(KEY_TEXT.encode(), salt, token),
                                 code.encode())
                self.assertEqual(open_token.open_token(KEY_TEXT.encode(), salt, token.upper()),
                                 code.encode())

    def test_refuses_what_it_did_not_seal(self):
        salt, token = seal("AB12cd34")
        key = KEY_TEXT.encode()
        cases = {
            "wrong key": (b"other key text", salt, token),
            "empty key": (b"", salt, token),
            "wrong salt": (key, ("A" if salt[0] != "A" else "B") + salt[1:], token),
            "salt too short": (key, salt[:7], token),
            "salt outside the alphabet": (key, salt[:7] + "-", token),
            "token too short": (key, salt, token[:62]),
            "token not hex": (key, salt, token[:63] + "g"),
        }
        # Every bit of the token matters: the first block's bits garble code and filler
        # through the second block's decryption, the second block's the padding.
        for bit in range(0, 256, 7):
            cases[f"bit {bit} flipped"] = (key, salt, flip_bit(token, bit))
        for name, (key_text, s, t) in cases.items():
            with self.subTest(name):
                self.assertIsNone(open_token.open_token(key_text, s, t))

    def test_command_line(self):
        salt, token = seal("Qr7xY2kp")
        script = os.path.join(EXAMPLES_DIR, "open_token.py")
        # Started as a shell starts it, by its #! line.
        run = lambda *args: subprocess.run([script, *args], capture_output=True, text=True)
        opened = run(KEY_TEXT, f"{salt}:{token}\n")
        self.assertEqual((opened.returncode, opened.stdout), (0, "Qr7xY2kp\n"))
        self.assertEqual(run("wrong", f"{salt}:{token}").returncode, 1)
        self.assertEqual(run(KEY_TEXT).returncode, 2)


    def test_key_from_a_file_or_the_environment_tokens_from_standard_input(self):
        # As a scanner pipes them: `zbarimg --raw -q token.png | open_token.py --key-file key`.
        first, second = seal("Qr7xY2kp"), seal("AB12cd34")
        lines = f"{first[0]}:{first[1]}\n{second[0]}:{second[1]}\n".encode()
        script = os.path.join(EXAMPLES_DIR, "open_token.py")
        with tempfile.TemporaryDirectory() as folder:
            key_file = os.path.join(folder, "key.txt")
            with open(key_file, "wb") as f:
                f.write(KEY_TEXT.encode() + b"\n")
            env = dict(os.environ, KORVEL_EXAMPLE_KEY=KEY_TEXT)
            # (arguments, standard input, exit status, standard output)
            rows = [
                (["--key-file", key_file], lines, 0, b"Qr7xY2kp\nAB12cd34\n"),
                (["--key-env", "KORVEL_EXAMPLE_KEY"], lines, 0, b"Qr7xY2kp\nAB12cd34\n"),
                (["--key-file", key_file, f"{first[0]}:{first[1]}"], b"", 0, b"Qr7xY2kp\n"),
                (["--key-file", "-"], KEY_TEXT.encode() + b"\n", 2, b""),
                (["--key-env", "KORVEL_EXAMPLE_KEY"], lines + b"AbCd1234:" + b"00" * 32, 1,
                 b"Qr7xY2kp\nAB12cd34\n"),
                (["--key-env", "KORVEL_UNSET_VARIABLE"], lines, 1, b""),
                (["--key-file", key_file], b"", 1, b""),
            ]
            for args, stdin, status, stdout in rows:
                with self.subTest(args=args):
                    result = subprocess.run([script, *args], input=stdin,
                                            capture_output=True, env=env)
                    self.assertEqual((result.returncode, result.stdout), (status, stdout),
                                     result.stderr)


class ReadmeCommand(unittest.TestCase):
    def test_the_readme_pipeline_runs_as_written(self):
        # The README's line, run by a shell from the top of the tree, on a PNG the tool drew.
        with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        commands = re.findall(r"`(zbarimg [^`]*\| *examples/open_token\.py [^`]*)`", readme)
        self.assertEqual(len(commands), 1, "the README shows one zbarimg | open_token.py line")
        with tempfile.TemporaryDirectory() as folder:
            os.symlink(EXAMPLES_DIR, os.path.join(folder, "examples"))
            with open(os.path.join(folder, "key.txt"), "w", encoding="utf-8") as f:
                f.write(KEY_TEXT + "\n")
            env = dict(os.environ, KORVEL_EXAMPLE_KEY=KEY_TEXT)
            subprocess.run([KORVELSEC, "qr", "seal", "--key-env", "KORVEL_EXAMPLE_KEY",
                            "--code", "Sc4nn3d0", "--png", "token.png"], cwd=folder, env=env,
                           capture_output=True, check=True)
            result = subprocess.run(["bash", "-o", "pipefail", "-c", commands[0]], cwd=folder,
                                    capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stdout), (0, "Sc4nn3d0\n"), result.stderr)


class ToolOpensTheFormat(unittest.TestCase):
    def test_token_sealed_here_opens_in_the_tool(self):
        salt, filler, code = "s4LTs4LT", b"F1LLer00", b"Py7hon00"
        key = open_token.derive_key(KEY_TEXT.encode(), salt.encode())
        encryptor = Cipher(algorithms.AES(key), modes.CBC(open_token.FIXED_IV)).encryptor()
        token = (encryptor.update(code + filler + bytes([16]) * 16) + encryptor.finalize()).hex()
        env = dict(os.environ, KORVEL_EXAMPLE_KEY=KEY_TEXT)
        opened = subprocess.run([KORVELSEC, "qr", "open", "--key-env", "KORVEL_EXAMPLE_KEY",
                                 f"{salt}:{token}"], env=env, capture_output=True, check=True)
        self.assertEqual(opened.stdout, code + b"\n")


if __name__ == "__main__":
    unittest.main()
