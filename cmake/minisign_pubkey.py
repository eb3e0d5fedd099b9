#!/usr/bin/env python3
"""Checks a minisign public-key file and prints the form the program carries.

Usage: minisign_pubkey.py KEY.pub

The file must be a minisign public key: an untrusted-comment line and a key line, each ended by a
line feed; the key line is the 56-character base64 of the signature algorithm "Ed", the 8-byte key
id and the 32-byte Ed25519 key. The program carries the standard base64 of the two-line file with
its comment line written as "untrusted comment: minisign public key: " and the key id in 16
upper-case hex digits (56 characters), so the carried text is always 152 characters for a 114-byte
file whatever comment the key's maker wrote; the comment is not covered by any signature.
Exits with a non-zero status and a message when the file has another form.
"""

import base64
import binascii
import re
import sys


def fail(message: str) -> None:
    sys.exit(f"{sys.argv[1]}: {message}")


def main() -> None:
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    if not data.endswith(b"\n") or b"\r" in data:
        fail("a minisign public key file has lines ended by a line feed alone")
    lines = data[:-1].split(b"\n")
    if len(lines) != 2:
        fail("a minisign public key file has exactly two lines")
    comment, key_line = lines
    if not comment.startswith(b"untrusted comment: "):
        fail('the first line must start with "untrusted comment: "')
    if not re.fullmatch(rb"[A-Za-z0-9+/]{56}", key_line):
        fail("the key line must be 56 base64 characters")
    try:
        key = base64.b64decode(key_line, validate=True)
    except binascii.Error:
        fail("the key line is not valid base64")
    if len(key) != 42 or key[:2] != b"Ed":
        fail('the key must be "Ed", an 8-byte key id and a 32-byte Ed25519 key')
    key_id = key[2:10][::-1].hex().upper()  # minisign shows the little-endian key id
    carried = b"untrusted comment: minisign public key: " + key_id.encode() + b"\n" + key_line + b"\n"
    assert len(carried) == 114
    sys.stdout.write(base64.b64encode(carried).decode())


if __name__ == "__main__":
    main()
