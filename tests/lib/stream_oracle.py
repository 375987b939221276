#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""An oracle of the AES-GCM-HKDF streaming format, written from the format alone on
python3-cryptography (HKDF, AESGCM), against the library's sealer and opener (stream_driver):

    stream_oracle.py --driver PATH [--large] [unittest arguments]

Both ways: the oracle opens what the library seals, and the library opens what the oracle
seals, for plaintexts around every segment boundary and empty, and (--large) one of more than
4 GiB, which runs as the ctest entry stream_oracle_large.
"""
import argparse
import hashlib
import os
import struct
import subprocess
import sys
import threading
import unittest

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

ARGS = None
HEADER = 40  # the length byte, a 32-byte salt, a 7-byte nonce prefix
TAG = 16
SIZES = {"4k": 4096, "1m": 1048576}


def derive(key, salt, aad):
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=salt, info=aad).derive(key)


def nonce(prefix, index, last):
    return prefix + struct.pack(">I", index) + (b"\x01" if last else b"\x00")


def plain_sizes(segment):
    return segment - HEADER - TAG, segment - TAG


def seal_chunks(key, aad, segment, chunks, total):
    """Yields the stream of the total bytes that the iterator chunks gives, in order."""
    salt, prefix = os.urandom(32), os.urandom(7)
    aead = AESGCM(derive(key, salt, aad))
    yield bytes([HEADER]) + salt + prefix
    first, later = plain_sizes(segment)
    buffer, done, index = b"", 0, 0
    for chunk in chunks:
        buffer += chunk
        while len(buffer) > (first if index == 0 else later):
            size = first if index == 0 else later
            yield aead.encrypt(nonce(prefix, index, False), buffer[:size], None)
            buffer, done, index = buffer[size:], done + size, index + 1
    assert done + len(buffer) == total
    yield aead.encrypt(nonce(prefix, index, True), buffer, None)


def seal(key, aad, segment, plain):
    return b"".join(seal_chunks(key, aad, segment, [plain], len(plain)))


def open_stream(key, aad, segment, read):
    """Yields the plaintext of the stream that read(n) gives; raises ValueError when it does
    not check or is cut."""
    header = read(HEADER)
    if len(header) != HEADER or header[0] != HEADER:
        raise ValueError("bad header")
    aead = AESGCM(derive(key, header[1:33], aad))
    prefix = header[33:]
    index, pending = 0, read(segment - HEADER)
    while True:
        following = read(segment)
        last = len(following) == 0
        if len(pending) < TAG:
            raise ValueError("cut")
        yield aead.decrypt(nonce(prefix, index, last), pending, None)
        if last:
            return
        pending, index = following, index + 1


def open_bytes(key, aad, segment, stream):
    view, at = memoryview(stream), [0]

    def read(n):
        chunk = bytes(view[at[0]:at[0] + n])
        at[0] += len(chunk)
        return chunk

    return b"".join(open_stream(key, aad, segment, read))


def drive(mode, key, aad, segment, data, seed):
    run = subprocess.run([ARGS.driver, mode, key.hex(), aad.hex(), segment, str(seed)],
                         input=data, capture_output=True, check=False)
    return run.returncode, run.stdout


def boundary_sizes(segment):
    """Plaintext lengths around the end of the first, second and third segments, and empty."""
    first, later = plain_sizes(segment)
    sizes = {0, 1}
    for end in (first, first + later, first + 2 * later):
        sizes.update({end - 1, end, end + 1})
    return sorted(sizes)


class BothWays(unittest.TestCase):
    def test_library_seals_what_the_oracle_opens(self):
        key, aad = os.urandom(32), b"file name and version"
        for segment in ("4k", "1m"):
            for n in boundary_sizes(SIZES[segment]):
                with self.subTest(segment=segment, size=n):
                    plain = os.urandom(n)
                    rc, stream = drive("seal", key, aad, segment, plain, n)
                    self.assertEqual(0, rc)
                    first, later = plain_sizes(SIZES[segment])
                    segments = 1 if n <= first else 1 + -(-(n - first) // later)
                    self.assertEqual(HEADER + n + TAG * segments, len(stream))
                    self.assertEqual(plain, open_bytes(key, aad, SIZES[segment], stream))
                    with self.assertRaises(Exception):
                        open_bytes(key, aad + b"!", SIZES[segment], stream)

    def test_oracle_seals_what_the_library_opens(self):
        key = os.urandom(32)
        for segment in ("4k", "1m"):
            for aad in (b"", b"A"):
                for n in boundary_sizes(SIZES[segment]):
                    with self.subTest(segment=segment, aad=aad, size=n):
                        plain = os.urandom(n)
                        stream = seal(key, aad, SIZES[segment], plain)
                        self.assertEqual((0, plain), drive("open", key, aad, segment, stream, n))

    def test_library_refuses_what_the_oracle_cuts(self):
        key, segment = os.urandom(32), SIZES["4k"]
        first, later = plain_sizes(segment)
        plain = os.urandom(first + later + 100)
        stream = seal(key, b"", segment, plain)
        # Cut at a boundary, every segment before the cut checks as one that is not the last
        # and is released, and Final fails: the last never came.
        for cut, released in ((HEADER + first + TAG, first),
                              (HEADER + first + later + 2 * TAG, first + later)):
            with self.subTest(cut=cut):
                self.assertEqual((1, plain[:released]), drive("open", key, b"", "4k", stream[:cut], cut))


class Large(unittest.TestCase):
    """A stream past 4 GiB (and so past 2^32 bytes of both counts) each way, hashed as it
    flows."""

    N = 4 * 1024 ** 3 + 1234
    BLOCK = 1 << 20

    def chunks(self):
        block = os.urandom(self.BLOCK)
        for at in range(0, self.N, self.BLOCK):
            piece = struct.pack(">Q", at) + block[8:]
            yield piece[:min(self.BLOCK, self.N - at)]

    def test_large_both_ways(self):
        key, aad, segment = os.urandom(32), b"large", SIZES["1m"]
        # The oracle seals into the library's opener.
        proc = subprocess.Popen([ARGS.driver, "open", key.hex(), aad.hex(), "1m", "7"],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        opened = hashlib.sha256()
        reader = threading.Thread(target=lambda: [opened.update(c) for c in
                                                  iter(lambda: proc.stdout.read(1 << 20), b"")])
        reader.start()
        sealed_plain = hashlib.sha256()

        def counted():
            for c in self.chunks():
                sealed_plain.update(c)
                yield c

        for part in seal_chunks(key, aad, segment, counted(), self.N):
            proc.stdin.write(part)
        proc.stdin.close()
        reader.join()
        self.assertEqual(0, proc.wait())
        self.assertEqual(sealed_plain.hexdigest(), opened.hexdigest())

        # The library seals what the oracle opens.
        proc = subprocess.Popen([ARGS.driver, "seal", key.hex(), aad.hex(), "1m", "11"],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        fed = hashlib.sha256()

        def feed():
            for c in self.chunks():
                fed.update(c)
                proc.stdin.write(c)
            proc.stdin.close()

        writer = threading.Thread(target=feed)
        writer.start()
        back = hashlib.sha256()
        total = 0
        for plain in open_stream(key, aad, segment, proc.stdout.read):
            back.update(plain)
            total += len(plain)
        writer.join()
        self.assertEqual(0, proc.wait())
        self.assertEqual(self.N, total)
        self.assertEqual(fed.hexdigest(), back.hexdigest())


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--driver", required=True)
    parser.add_argument("--large", action="store_true")
    ARGS, rest = parser.parse_known_args()
    suite = unittest.TestSuite()
    loader = unittest.TestLoader()
    for group in ((Large,) if ARGS.large else (BothWays,)):
        suite.addTests(loader.loadTestsFromTestCase(group))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
