#!/usr/bin/env python3
# Whether a window's _NET_WM_ICON holds the application icon: one picture of each SIZE and no
# other size, each the same, pixel for pixel where it is not fully transparent, as the rendered
# FRAME_DIR/frame-SIZE.png of the build.
#
#   window_icon_frames.py WINDOW FRAME_DIR SIZE...
#
# Exit code 0 when it does; 1, with what differs on standard error, when not.
import subprocess
import sys

window, frame_dir, *wanted = sys.argv[1:]
wanted = sorted(int(size) for size in wanted)

out = subprocess.run(["xprop", "-len", "16777216", "-id", window, "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"],
                     capture_output=True, text=True, check=True).stdout
if "=" not in out:
    print(f"the window has no _NET_WM_ICON: {out.strip()}", file=sys.stderr)
    sys.exit(1)
values = [int(v) for v in out.split("=", 1)[1].replace("\n", " ").split(",")]

# The property is a run of pictures: width, height, then width * height ARGB cardinals.
pictures = {}
at = 0
while at + 2 <= len(values):
    width, height = values[at], values[at + 1]
    pixels = values[at + 2:at + 2 + width * height]
    at += 2 + width * height
    if width != height or len(pixels) != width * height:
        print(f"a {width}x{height} picture that is not square or is cut short", file=sys.stderr)
        sys.exit(1)
    pictures.setdefault(width, []).append(pixels)

if sorted(pictures) != wanted:
    print(f"the window's icon comes in the sizes {sorted(pictures)}, not {wanted}", file=sys.stderr)
    sys.exit(1)


def rendered(size):
    raw = subprocess.run(["convert", f"{frame_dir}/frame-{size}.png", "-depth", "8", "rgba:-"],
                         capture_output=True, check=True).stdout
    return [(raw[i + 3] << 24) | (raw[i] << 16) | (raw[i + 1] << 8) | raw[i + 2] for i in range(0, len(raw), 4)]


failed = False
for size in wanted:
    expected = rendered(size)
    if len(expected) != size * size:
        print(f"frame-{size}.png is not {size}x{size}", file=sys.stderr)
        sys.exit(1)
    for picture in pictures[size]:
        differs = [i for i, (got, want) in enumerate(zip(picture, expected))
                   if got != want and (got >> 24 or want >> 24)]
        if differs:
            i = differs[0]
            print(f"{size}x{size}: {len(differs)} pixels differ, the first at ({i % size}, {i // size}): "
                  f"{picture[i]:08x}, not {expected[i]:08x}", file=sys.stderr)
            failed = True
sys.exit(1 if failed else 0)
