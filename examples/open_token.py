#!/usr/bin/env python3
"""Opens a QR-code token of KorvelSecurity's QRCodeEncrypt, outside C++.

    open_token.py KEY_TEXT SALT:TOKEN      prints the 8-character code, exit 0
                                           or says why the token does not open, exit 1

The format, step by step:
  1. key   = the first 32 lower-case hex digits of HMAC-SHA256(message = key text,
             key = salt), taken as 32 ASCII bytes: an AES-256 key;
  2. the token's 64 hex digits are 32 bytes of AES-256-CBC ciphertext under that key and the
     fixed IV, the 16 ASCII bytes "7F3A9C04E1B65D28", with PKCS#7 padding;
  3. they decrypt to 16 bytes, the code and 8 characters of filler, and a full block of
     padding. A wrong key passes the padding check with a chance of about 2**-128; the filler
     must also be 8 characters of the code alphabet 0-9 A-Z a-z.

Needs only Debian's python3-cryptography.
"""
import hashlib
import hmac
import os
import string
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

FIXED_IV = b"7F3A9C04E1B65D28"
CODE_ALPHABET = frozenset((string.digits + string.ascii_uppercase + string.ascii_lowercase).encode())
HEX_DIGITS = frozenset(string.hexdigits)
BLOCK = 16


def derive_key(key_text: bytes, salt: bytes) -> bytes:
    """The AES-256 key: the text of the MAC's first 32 lower-case hex digits."""
    return hmac.new(salt, key_text, hashlib.sha256).hexdigest()[:32].encode("ascii")


def open_token(key_text: bytes, salt: str, token: str):
    """The 8-byte code sealed in token, or None when salt, token or key do not belong together."""
    if len(salt) != 8 or not set(salt.encode()) <= CODE_ALPHABET:
        return None
    if len(token) != 64 or not set(token) <= HEX_DIGITS:
        return None
    decryptor = Cipher(algorithms.AES(derive_key(key_text, salt.encode())),
                       modes.CBC(FIXED_IV)).decryptor()
    plain = decryptor.update(bytes.fromhex(token)) + decryptor.finalize()
    # One block of code and filler, then a whole block of padding bytes 0x10.
    code, filler, padding = plain[:8], plain[8:BLOCK], plain[BLOCK:]
    if padding != bytes([BLOCK]) * BLOCK:
        return None
    if not set(filler) <= CODE_ALPHABET:
        return None
    return code


def main(argv):
    if len(argv) != 3 or argv[2].count(":") != 1:
        print("usage: open_token.py KEY_TEXT SALT:TOKEN", file=sys.stderr)
        return 2
    salt, token = argv[2].strip().split(":")
    code = open_token(os.fsencode(argv[1]), salt, token)
    if code is None:
        print("open_token.py: wrong key, salt or token", file=sys.stderr)
        return 1
    sys.stdout.buffer.write(code + b"\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
