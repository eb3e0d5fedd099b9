#!/usr/bin/env python3
"""Checks the launcher's Geist.woff2: WOFF2, weight axis 100 to 900 (default 400), and a glyph for
every character of the launcher page's texts, the right single quotation mark and the ellipsis
among them."""

import sys

from fontTools.ttLib import TTFont

PAGE_TEXTS = [
    "Talvane",
    "Your people. Your place.",
    "Connecting to Talvane\u2026",
    "Connected. Opening your conversations\u2026",
    "Let\u2019s get you reconnected.",
    "Could not reach Talvane. Check your connection and try again.",
    "Try again",
    "Open Talvane",
    "Close the window to keep Talvane in your tray.",
    "Choose Quit Talvane in the tray menu to exit.",
]


def main(path):
    failures = []
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"wOF2":
        failures.append("signature is not wOF2")
    font = TTFont(path)
    if font.flavor != "woff2":
        failures.append(f"flavor is {font.flavor}, not woff2")
    axes = {a.axisTag: (a.minValue, a.defaultValue, a.maxValue) for a in font["fvar"].axes} \
        if "fvar" in font else {}
    if axes.get("wght") != (100, 400, 900):
        failures.append(f"weight axis is {axes.get('wght')}, not (100, 400, 900)")
    cmap = font.getBestCmap()
    wanted = sorted({ord(c) for text in PAGE_TEXTS for c in text} | {0x2019, 0x2026})
    missing = [f"U+{c:04X}" for c in wanted if c not in cmap]
    if missing:
        failures.append("no glyph for " + ", ".join(missing))
    glyphs = len(font.getGlyphOrder())
    if not 200 <= glyphs <= 400:
        failures.append(f"{glyphs} glyphs: not a Latin subset")
    for failure in failures:
        print(f"{path}: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
