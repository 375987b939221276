# SPDX-License-Identifier: Apache-2.0
"""Writes the *_python.txt vector files of this directory: python3 generate_python_vectors.py

Python's hashlib, hmac and base64 modules and the `cryptography` package (Debian
python3-cryptography) serve as an oracle independent of the library and of its use of
OpenSSL's EVP layer. Run it from any directory; it writes next to itself. The files are
committed, so the tests do not need Python.
"""
import base64
import hashlib
import hmac
import os

from cryptography.hazmat.primitives import hashes, padding
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

HERE = os.path.dirname(os.path.abspath(__file__))
FIXED_IV = b"7F3A9C04E1B65D28"


def field(b):
    """A vector field: quoted text when printable and quote-free, hex otherwise; a run of one
    byte is written as the byte and its count (00*64)."""
    if not b:
        return '""'
    if len(b) > 8 and b == b[:1] * len(b):
        return "%s*%d" % (field(b[:1]), len(b))
    if all(0x20 <= c < 0x7F for c in b) and b'"' not in b:
        return '"%s"' % b.decode()
    return b.hex()


def write(name, header, rows):
    with open(os.path.join(HERE, name), "w") as f:
        for line in header.strip().splitlines():
            f.write("# %s\n" % line if line else "#\n")
        for row in rows:
            f.write(" ".join(row) + "\n")


def pattern(n, step=37):
    """n bytes that include zeros and every high bit."""
    return bytes((i * step) & 0xFF for i in range(n))


def base64_rows():
    inputs = [b"\0", b"\0\0", b"\0\0\0", b"\xff\xfe", b"\xfb\xff", bytes(range(256)),
              pattern(57), pattern(58), pattern(1000)]
    return [[field(b), field(base64.b64encode(b))] for b in inputs]


def digest_rows():
    inputs = [b"", b"\0", b"a\0b", bytes(55), bytes(56), bytes(64), bytes(range(256)),
              b"\xff" * 1000]
    return [[field(b), hashlib.md5(b).hexdigest(), hashlib.sha1(b).hexdigest(),
             hashlib.sha256(b).hexdigest()] for b in inputs]


def hmac_rows():
    cases = [(b"", b""), (b"", b"abc"), (b"key", b""), (b"k\0y", b"a\0b"),
             (b"\xaa" * 63, b"one byte under the block"), (b"\xaa" * 64, b"block-size key"),
             (b"\xaa" * 65, b"one byte over the block"),
             (b"salt1234", b"\0" * 1000)]
    return [[field(k), field(m), hmac.new(k, m, hashlib.sha256).hexdigest()] for k, m in cases]


def aes128_text(key_text, data):
    key = key_text[:16].ljust(16, b"\0")
    padder = padding.PKCS7(128).padder()
    padded = padder.update(data) + padder.finalize()
    enc = Cipher(algorithms.AES(key), modes.CBC(FIXED_IV)).encryptor()
    return base64.b64encode(enc.update(padded) + enc.finalize())


def aes128_rows():
    key = b"0123456789abcdef"
    cases = [(key, b""), (key, b"A"), (key, pattern(15)), (key, pattern(16)), (key, pattern(17)),
             (key, pattern(31)), (key, pattern(32)), (key, pattern(33)), (key, pattern(100)),
             (b"abc", b"short key text"), (b"", b"empty key text"),
             (b"0123456789abcdefGHIJKLMN", b"long key text"),
             ("cl\u00e9 secr\u00e8te".encode(), b"key text with bytes above 127"),
             (key, b"zero\0bytes\0inside")]
    return [[field(k), field(d), field(aes128_text(k, d))] for k, d in cases]


def qr_token(key_text, salt, decrypted):
    """A token as QRCodeEncrypt seals one: the AES-256 key is the first 32 lower-case hex digits
    of HMAC-SHA256(key text, salt) as ASCII bytes; the 32 decrypted bytes (block and padding)
    are encrypted as they are, so that blocks QRCodeEncrypt never makes can be built too."""
    key = hmac.new(salt, key_text, hashlib.sha256).hexdigest()[:32].encode()
    enc = Cipher(algorithms.AES(key), modes.CBC(FIXED_IV)).encryptor()
    return enc.update(decrypted) + enc.finalize()


def pkcs7(block):
    padder = padding.PKCS7(128).padder()
    return padder.update(block) + padder.finalize()


def qr_token_rows():
    salt = b"AbCd1234"
    key_text = b"shop-42 secret"
    sealed = [
        (key_text, salt, b"A1B2C3D4" + b"fIlL3rT8"),
        (b"", b"00000000", bytes(8) + b"zZ09aA19"),
        (b"key\0text\0", b"Zz9Yy8Xx", b"\xff\x80\x00\x7f\x01abc" + b"Filler00"),
        (b"q" * 300, b"qrQR1289", b"qrqrqrqr" + b"ZZZZZZZZ"),
    ]
    rows = [(k, s, pkcs7(b), b[:8]) for k, s, b in sealed]
    # Right key text and salt, but a block QRCodeEncrypt never seals.
    refused = [
        pkcs7(b"A1B2C3D4E" + b"fIlL3rT8"),          # 17 bytes: a 9-byte code
        pkcs7(b"A1B2C3D4" + b"fIlL3rT8" + b"12345678"),  # 24 bytes
        pkcs7(b"A1B2C3D4" + b"fIlL3rT8" + b"x" * 15),    # 31 bytes: padding of one byte
        b"A1B2C3D4" + b"fIlL3rT8" + b"\x10" * 15 + b"\x00",  # no valid padding
        pkcs7(b"A1B2C3D4" + b"fIlL-rT8"),           # filler outside the alphabet
        pkcs7(b"A1B2C3D4" + b"fIlL\0rT8"),
        pkcs7(b"A1B2C3D4" + b"fIlL\xe9rT8"),
        pkcs7(b"A1B2C3D4" + b"fIlL3rT "),
    ]
    rows += [(key_text, salt, d, b"") for d in refused]
    # A good block, sealed under a salt that is not 8 code characters: a reader that took any
    # 8 bytes as the salt would open it.
    foreign_salts = [b"abc!efgh", b"abcd efg", b"abc\0efgh", b"abc\xe9efgh"]
    rows += [(key_text, s, pkcs7(b"A1B2C3D4" + b"fIlL3rT8"), b"") for s in foreign_salts]
    return [[field(k), field(s), field(d), qr_token(k, s, d).hex(), field(c)]
            for k, s, d, c in rows]


def gcm_rows():
    """Boxes as Aes256GcmSeal writes them, nonce || ciphertext || tag, under given nonces:
    plaintext and associated data round the 16-byte block, each empty too."""
    cases = [(0, 0), (0, 20), (1, 0), (15, 1), (16, 16), (17, 0), (31, 13), (32, 0),
             (33, 64), (255, 7), (256, 0), (1000, 100)]
    rows = []
    for i, (n, aad_len) in enumerate(cases):
        key = bytes((j * 29 + i + 1) & 0xFF for j in range(32))
        nonce = bytes((j * 53 + 7 * i) & 0xFF for j in range(12))
        plain = pattern(n, 37 + 2 * i)
        aad = pattern(aad_len, 11 + 2 * i)
        box = nonce + AESGCM(key).encrypt(nonce, plain, aad)
        rows.append([key.hex(), field(aad), field(plain), box.hex()])
    return rows


def hkdf_rows():
    """HKDF with each hash the streaming format's internal step takes, at the derived key sizes
    it uses (16 and 32) and one longer, with empty and non-empty info."""
    rows = []
    for name, algorithm in (("SHA1", hashes.SHA1), ("SHA256", hashes.SHA256),
                            ("SHA512", hashes.SHA512)):
        for i, (ikm_len, salt_len, info_len, size) in enumerate(
                ((32, 32, 0, 32), (16, 16, 3, 16), (32, 32, 40, 64))):
            ikm = pattern(ikm_len, 41 + i)
            salt = pattern(salt_len, 13 + i)
            info = pattern(info_len, 7 + i)
            okm = HKDF(algorithm=algorithm(), length=size, salt=salt, info=info).derive(ikm)
            rows.append(['"%s"' % name, ikm.hex(), salt.hex(), field(info), okm.hex()])
    return rows


write("base64_python.txt", """
Base64 (RFC 4648 section 4 alphabet) of binary inputs, generated by generate_python_vectors.py
with Python's base64.b64encode. 57 and more bytes check that the text stays one unbroken line.
fields: bytes text""", base64_rows())

write("digests_python.txt", """
MD5, SHA-1 and SHA-256 of inputs with zero bytes, block-boundary lengths and binary data,
generated by generate_python_vectors.py with Python's hashlib.
The digests are in lower-case hex digits.
fields: message md5 sha1 sha256""", digest_rows())

write("hmac_sha256_python.txt", """
HMAC-SHA256 (RFC 2104) with empty keys and messages, zero bytes, and keys just under, at and
just over the 64-byte block, generated by generate_python_vectors.py with Python's hmac module.
fields: key message mac""", hmac_rows())

write("aes128_text_python.txt", """
Results of the AES-128 text cipher: Base64 of AES-128-CBC with PKCS#7 padding under the fixed
IV "7F3A9C04E1B65D28", the key being the first 16 bytes of the key text followed by zero bytes
up to 16. Generated by generate_python_vectors.py with the `cryptography` package
(AES, CBC, PKCS7 padder) and base64.b64encode, independently of OpenSSL's EVP calls.
The text is the Base64 ciphertext.
fields: key_text plaintext text""", aes128_rows())

write("qr_token_python.txt", """
QR-code tokens: AES-256-CBC under the fixed IV "7F3A9C04E1B65D28" of 32 bytes (a block and its
padding), the key being the first 32 lower-case hex digits of HMAC-SHA256(key text, salt) as
ASCII bytes. The first rows are sealed as QRCodeEncrypt seals (an 8-byte code and 8 filler
characters, PKCS#7 padded); the rest, under the same key text and salt as the first, hold
blocks it never seals (other lengths, no valid padding, filler outside 0-9, A-Z, a-z), and the
last, good blocks under salts that are not of that alphabet; a reader must refuse them all.
Generated by generate_python_vectors.py with hmac and the `cryptography`
package (AES, CBC, PKCS7 padder), independently of the library and of OpenSSL's EVP calls.
The decrypted field holds the 32 bytes of the block and its padding; the code is "" if the
token is refused.
fields: key_text salt decrypted token code""",
      qr_token_rows())

write("aes256_gcm_python.txt", """
AES-256-GCM boxes as Aes256GcmSeal writes them: the 12-byte nonce, the ciphertext and the
16-byte tag, with plaintexts and associated data of lengths round the 16-byte block (and
empty). Generated by generate_python_vectors.py with the `cryptography` package's AESGCM,
under the nonces given in each box.
fields: key aad plaintext box""", gcm_rows())

write("hkdf_python.txt", """
HKDF (RFC 5869) with SHA-1, SHA-256 and SHA-512, the hashes of the streaming format's internal
step, generated by generate_python_vectors.py with the `cryptography` package's HKDF.
fields: hash ikm salt info okm""", hkdf_rows())
