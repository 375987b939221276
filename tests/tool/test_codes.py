#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""End-to-end tests of korvelsec, randcode, qr seal and qr open.

    test_codes.py KORVELSEC SOURCE_DIR [unittest arguments, e.g. a test class name]
    test_codes.py --list-groups

The helpers, the arguments and the groups' conventions are korvelsec_support.py's.
"""
import os
import re
import struct
import subprocess

from qr_images import error_correction_level, matrix_from_terminal_art, png_from_matrix, scan
import korvelsec_support as support
from korvelsec_support import TOKEN_TEXT, ensure_tools, KorvelsecCase, read


class RandomCodes(KorvelsecCase):
    def test_length_alphabet_and_independence(self):
        for count in (1, 8, 1000):
            with self.subTest(count=count):
                first, second = self.ok("randcode", str(count)), self.ok("randcode", str(count))
                self.assertRegex(first.decode(), rf"\A[0-9A-Za-z]{{{count}}}\n\Z")
                if count >= 8:
                    self.assertNotEqual(first, second)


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
            subprocess.run([support.KORVELSEC, "qr", "seal", "--key", "k", "--code", "Zx81Q7_p"],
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


if __name__ == "__main__":
    support.main(globals())
