#!/usr/bin/env python3
"""Packs PNG images into one .ico file, one frame each, in the order given.

Usage: pack_ico.py OUTPUT.ico FRAME.png...

Every frame is stored as a 32-bit PNG image (the form icon loaders accept for any size up to
256 pixels). The output depends only on the input bytes, so builds are reproducible.
"""

import struct
import sys

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_size(data: bytes, name: str) -> tuple[int, int]:
    if data[:8] != PNG_SIGNATURE or data[12:16] != b"IHDR":
        sys.exit(f"pack_ico: {name} is not a PNG file")
    width, height = struct.unpack(">II", data[16:24])
    if not (1 <= width <= 256 and 1 <= height <= 256):
        sys.exit(f"pack_ico: {name} is {width}x{height}; an icon frame is 1 to 256 pixels a side")
    return width, height


def main() -> None:
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    output, names = sys.argv[1], sys.argv[2:]
    frames = []
    for name in names:
        with open(name, "rb") as f:
            data = f.read()
        frames.append((png_size(data, name), data))

    header = struct.pack("<HHH", 0, 1, len(frames))  # reserved, type 1 = icon, count
    offset = len(header) + 16 * len(frames)
    directory = b""
    for (width, height), data in frames:
        # A size byte of 0 means 256.
        directory += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32,
                                 len(data), offset)
        offset += len(data)
    with open(output, "wb") as f:
        f.write(header + directory + b"".join(data for _, data in frames))


if __name__ == "__main__":
    main()
