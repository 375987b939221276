# SPDX-License-Identifier: Apache-2.0
"""Reading QR symbols back for the tool's tests: a scanner on PNG files, and the symbol's
modules from the tool's terminal art, written out as a PNG with the standard library only."""
import re
import struct
import subprocess
import zlib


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
