#!/usr/bin/env bash
# Pages keep WebGL, drawn and shown, whether the machine's graphics processor or the CPU paints
# the web view (this rig's Xvfb has no render node: the program paints on the CPU there). Run
#   tests/support/rig/run --pages tests/e2e/rendering/pages -- tests/support/x11-session -- \
#     rendering_test.sh TALVANE_BINARY ARTIFACT_DIR
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../support/x11-probe.sh"

talvane=$1 artifacts=$2
work="${X11_SESSION_DIR:?run inside tests/support/x11-session}/rendering-test"
mkdir -p "$work" "$artifacts"
: "${RIG_CONTROL:?run inside tests/support/rig/run}"
export NO_AT_BRIDGE=1

program_pid=""
trap stop_launched_program EXIT
launch_program "$talvane"

rig-ctl wait-reports 1 60 a >/dev/null || fail "the page did not report"
rig-ctl reports a | head -1 | python3 -c '
import json, sys
body = json.loads(sys.stdin.readline())["body"]
for kind in ("webgl", "webgl2"):
    result = body[kind]
    if not result["context"]:
        sys.exit(f"FAIL: the page got no {kind} context")
    if result["pixel"] != [0, 255, 0, 255]:
        sys.exit(f"FAIL: {kind} read back {result['"'"'pixel'"'"']}, not the green it drew")
'

# The 400 x 300 canvas, less a margin for scaling: at least 100 000 pure green pixels on screen.
green_pixels() {
  import -silent -window "$main_window" "$work/window.png" 2>/dev/null || return 1
  convert "$work/window.png" -fill black +opaque "#00FF00" -fill white -opaque "#00FF00" \
    -format '%[fx:int(mean*w*h+0.5)]' info:
}
shows_green() { [ "$(green_pixels || echo 0)" -ge 100000 ]; }
wait_until 20 shows_green || { cp "$work/window.png" "$artifacts/rendering_webgl_failed.png" 2>/dev/null || true; fail "the WebGL canvas never showed on screen"; }
echo "PASS"
