#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Opens a QR-code token of KorvelSecurity's QRCodeEncrypt, outside C++.

    open_token.py --key-file FILE [SALT:TOKEN]    the key text from FILE (one final line
                                                  break dropped; - for standard input)
    open_token.py --key-env VAR [SALT:TOKEN]      the key text from environment variable VAR
    open_token.py KEY_TEXT SALT:TOKEN             the key text itself (visible in process lists)

Without SALT:TOKEN, reads SALT:TOKEN lines from standard input, as a scanner writes them
(`zbarimg --raw -q token.png | open_token.py --key-file key.txt`), and prints one code a line.
Exit 0 when every token opened; 1 when one did not (it says why); 2 on a usage error.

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
import argparse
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


def key_text_of(args):
    """The key text as korvelsec takes it: a file's without one final line break."""
    if args.key_file is not None:
        if args.key_file == "-":
            text = sys.stdin.buffer.read()
        else:
            with open(args.key_file, "rb") as f:
                text = f.read()
        if text.endswith(b"\n"):
            text = text[:-1]
        if text.endswith(b"\r"):
            text = text[:-1]
        return text
    if args.key_env is not None:
        if args.key_env not in os.environ:
            raise ValueError(f"environment variable {args.key_env} is not set (a shell "
                             "variable must be exported)")
        return os.fsencode(os.environ[args.key_env])
    return os.fsencode(args.key_text)


def parse(argv):
    parser = argparse.ArgumentParser(prog="open_token.py",
                                     description="Opens QR-code tokens of QRCodeEncrypt.")
    source = parser.add_mutually_exclusive_group()
    source.add_argument("--key-file", metavar="FILE", help="read the key text from FILE")
    source.add_argument("--key-env", metavar="VAR", help="take the key text from VAR")
    parser.add_argument("words", nargs="*", metavar="[KEY_TEXT] SALT:TOKEN")
    args = parser.parse_args(argv[1:])
    args.key_text = None
    if args.key_file is None and args.key_env is None:
        if len(args.words) != 2:
            parser.error("give --key-file FILE, --key-env VAR, or KEY_TEXT SALT:TOKEN")
        args.key_text = args.words.pop(0)
    if len(args.words) > 1:
        parser.error("at most one SALT:TOKEN; more come as lines on standard input")
    if args.key_file == "-" and not args.words:
        parser.error("the key text and the tokens cannot both come from standard input")
    return args


def main(argv):
    args = parse(argv)
    try:
        key_text = key_text_of(args)
    except (OSError, ValueError) as error:
        print(f"open_token.py: {error}", file=sys.stderr)
        return 1
    if not key_text:
        print("open_token.py: the key text is empty", file=sys.stderr)
        return 2
    lines = args.words or [line for line in sys.stdin.read().splitlines() if line.strip()]
    if not lines:
        print("open_token.py: no SALT:TOKEN on standard input", file=sys.stderr)
        return 1
    status = 0
    for line in lines:
        text = line.strip()
        salt, colon, token = text.partition(":")
        code = open_token(key_text, salt, token) if colon else None
        if code is None:
            print("open_token.py: wrong key, salt or token", file=sys.stderr)
            status = 1
            continue
        sys.stdout.buffer.write(code + b"\n")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
