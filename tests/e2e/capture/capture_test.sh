#!/usr/bin/env bash
# Screen sharing of the real program in the rig: an official page lists the sources, previews the
# first screen, shares it at 720p while acknowledging every frame, stops it, then shares it again
# (tests/e2e/capture/pages/site-a/friends). Run
#   tests/support/rig/run --pages tests/e2e/capture/pages -- tests/support/x11-session -- \
#     capture_test.sh CASE TALVANE_BINARY ARTIFACT_DIR
# shellcheck source-path=SCRIPTDIR source=../../support/e2e.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../support/e2e.sh"

case_name=$1 talvane=$2 artifacts=$3
rig_begin capture-test "$artifacts"
export NO_AT_BRIDGE=1

report_number() { rig-ctl reports a | sed -n "$1p"; }

start_program
rig-ctl wait-reports 1 120 a || { cat "$work/stderr" >&2; fail "the page did not report its first share"; }

case "$case_name" in
an_official_page_lists_previews_shares_at_720p_and_stops_with_exactly_one_ended)
  report_number 1 >"$artifacts/capture_share_report.json"
  python3 - "$(report_number 1)" <<'PY' || fail "the page's report: $(report_number 1)"
import json, sys
report = json.loads(sys.argv[1])["body"]
assert report["step"] == "stopped", report
kinds = [source["kind"] for source in report["sources"]]
# The session's one screen comes first, then the windows (the program's own among them).
assert kinds[0] == "screen" and kinds.count("screen") == 1 and "window" in kinds[1:], kinds
assert report["sources"][0]["width"] == 1920 and report["sources"][0]["height"] == 1080, report["sources"][0]
thumbnail = report["thumbnail"]
assert thumbnail["soi"] and thumbnail["eoi"], thumbnail
assert (thumbnail["width"], thumbnail["height"]) == (320, 180), thumbnail
# Frames keep coming while the page changes and acknowledges them: more than a handful in 3 s.
assert report["videos"] > 10, report["videos"]
assert report["decodeErrors"] == 0, report
assert report["sizes"], report
for size in report["sizes"]:
    assert size["soi"] and size["eoi"] and (size["width"], size["height"]) == (1280, 720), size
assert report["statuses"] == [{"kind": "ended", "message": "Screen sharing stopped."}], report["statuses"]
PY
  ;;

closing_the_window_to_the_tray_ends_the_share)
  rig-ctl wait-reports 2 30 a || fail "the second share sent no frames: $(rig-ctl reports a)"
  [ "$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["body"]["step"])' "$(report_number 2)")" = sharing ] \
    || fail "the second share: $(report_number 2)"
  wmctrl -i -c "$(printf '0x%x' "$main_window")"
  wait_until 10 is_unmapped "$main_window" || fail "the window was not hidden"
  rig-ctl wait-reports 3 30 a || fail "the share did not end: $(rig-ctl reports a)"
  report_number 3 >"$artifacts/capture_hide_report.json"
  python3 - "$(report_number 3)" <<'PY' || fail "the page's report: $(report_number 3)"
import json, sys
report = json.loads(sys.argv[1])["body"]
assert report["step"] == "ended", report
assert report["statuses"] == [{"kind": "ended", "message": "Screen sharing stopped."}], report["statuses"]
# 1920 by 1080 within 854 by 480 keeps the aspect: 853 by 480.
for size in report["sizes"]:
    assert (size["width"], size["height"]) == (853, 480), size
PY
  ;;

*) fail "no case $case_name" ;;
esac
