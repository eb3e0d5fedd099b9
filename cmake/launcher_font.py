#!/usr/bin/env python3
"""Makes the launcher's Geist.woff2 from the npm package tarball of the Geist font.

    launcher_font.py TARBALL SHA512 LICENSE OUTPUT

Checks the tarball against its pinned SHA-512 (hex) and the package's licence text against the
copy kept in the repository (LICENSE), takes the variable Geist Sans font, keeps the glyphs that
the launcher's texts and Western European names need with the whole weight axis, and writes WOFF2.
Any failure exits non-zero, so the build stops.
"""

import hashlib
import io
import logging
import os
import sys
import tarfile

from fontTools import subset
from fontTools.ttLib import TTFont

FONT_MEMBER = "package/dist/fonts/geist-sans/Geist-Variable.ttf"
LICENSE_MEMBER = "package/LICENSE.txt"

# Basic Latin, Latin-1 Supplement, a few letters of Latin Extended-A, the spacing accents and
# combining marks that the font composes those letters from, general punctuation (dashes, curly
# quotes, ellipsis), and the euro, trade mark, arrow and minus signs.
UNICODES = (
    "U+0000-00FF,U+0106-0107,U+0131,U+0152-0153,U+0160-0161,U+0178,U+017D-017E,U+0192,"
    "U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,"
    "U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD"
)

# Code points the page's own texts need beyond ASCII: the right single quotation mark and the
# ellipsis.
REQUIRED = (0x2019, 0x2026)


def fail(message):
    print(f"launcher_font.py: {message}", file=sys.stderr)
    sys.exit(1)


def read_member(archive, name):
    try:
        member = archive.extractfile(name)
    except KeyError:
        member = None
    if member is None:
        fail(f"the package has no {name}")
    return member.read()


def main(argv):
    if len(argv) != 5:
        fail("usage: launcher_font.py TARBALL SHA512 LICENSE OUTPUT")
    tarball, sha512, license_path, output = argv[1:]

    with open(tarball, "rb") as f:
        data = f.read()
    digest = hashlib.sha512(data).hexdigest()
    if digest != sha512.lower():
        fail(f"{tarball} has SHA-512 {digest}, expected {sha512}")

    with tarfile.open(fileobj=io.BytesIO(data), mode="r:gz") as archive:
        font_bytes = read_member(archive, FONT_MEMBER)
        package_license = read_member(archive, LICENSE_MEMBER)
    with open(license_path, "rb") as f:
        if f.read() != package_license:
            fail(f"{license_path} differs from the package's {LICENSE_MEMBER}")

    # fontTools reports every table it drops (the font's 'meta' table) as a warning.
    logging.getLogger("fontTools").setLevel(logging.ERROR)
    options = subset.Options()
    options.flavor = "woff2"
    # Keep the font's own modification date, so that the same package always gives the same bytes.
    font = TTFont(io.BytesIO(font_bytes), recalcTimestamp=False)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=subset.parse_unicodes(UNICODES))
    subsetter.subset(font)

    axes = {axis.axisTag: axis for axis in font["fvar"].axes} if "fvar" in font else {}
    weight = axes.get("wght")
    if weight is None or (weight.minValue, weight.maxValue) != (100, 900):
        fail("the subset font has no weight axis from 100 to 900")
    cmap = font.getBestCmap()
    missing = [f"U+{c:04X}" for c in REQUIRED if c not in cmap]
    if missing:
        fail("the subset font lacks " + ", ".join(missing))

    temporary = output + ".tmp"
    subset.save_font(font, temporary, options)
    os.replace(temporary, output)


if __name__ == "__main__":
    main(sys.argv)
