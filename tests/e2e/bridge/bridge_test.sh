#!/usr/bin/env bash
# The command bridge of the real program, seen from pages of the official sites in the rig. Run
#   tests/support/rig/run --pages tests/e2e/bridge/pages -- tests/support/x11-session -- \
#     bridge_test.sh CASE TALVANE_BINARY ARTIFACT_DIR
# shellcheck source-path=SCRIPTDIR source=../../support/e2e.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../support/e2e.sh"

case_name=$1 talvane=$2 artifacts=$3
rig_begin bridge-test "$artifacts"
export NO_AT_BRIDGE=1

case "$case_name" in
every_key_of_the_access_tables_is_allowed_exactly_on_official_pages)
  start_program
  rig-ctl wait-reports 1 60 a || { cat "$work/stderr" >&2; fail "no report from site A's page"; }
  rig-ctl wait-reports 1 60 b || { rig-ctl reports >&2; fail "no report from site B's page"; }
  rig-ctl reports >"$artifacts/bridge_access_table_reports.jsonl"
  # Site B's page closed the window last: close hides it to the tray.
  wait_until 10 is_unmapped "$main_window" || fail "plugin:window|close did not hide the window"
  python3 - "$artifacts/bridge_access_table_reports.jsonl" "$RIG_SITE_A" "$RIG_SITE_B" <<'EOF'
import json, sys
path, site_a, site_b = sys.argv[1:]
reports = {}
for line in open(path):
    body = json.loads(line)["body"]
    reports[body["origin"]] = body
failures = []
def check(cond, what):
    if not cond:
        failures.append(what)

ALLOWED = ["capture_heartbeat", "capture_source_thumbnail", "check_desktop_update",
           "install_desktop_update", "list_capture_sources", "open_external_link",
           "plugin:window|close", "plugin:window|is_maximized", "plugin:window|minimize",
           "plugin:window|start_dragging", "plugin:window|toggle_maximize", "set_voice_controls",
           "show_desktop_notification", "start_native_capture", "stop_native_capture"]
OUTSIDE = ["plugin:window|maximize", "capture_heartbeet", "Capture_Heartbeat", "CAPTURE_HEARTBEAT",
           "plugin:window|Minimize", "plugin:notification|notify"]
refusal = lambda key: f"Command {key} not allowed by ACL"
FOREIGN = "Talvane takes command calls only through its page interface"

# (page origin, caller, key, expected): "allowed" means the call passed the tables and reached its
# handler: a window command answers its value, a command its body's answer, which is anything but
# the refusal or "not found" (until the feature lands: "{key} is not available yet").
for origin in (site_a, site_b):
    report = reports.get(origin)
    if report is None:
        failures.append(f"no report from {origin}")
        continue
    if "failed" in report:
        failures.append(f"{origin}: page failed: {report['failed']}")
        continue
    seen = {}
    for answer in report["answers"]:
        seen.setdefault(answer["key"], []).append(answer)
    for key in ALLOWED:
        check(key in seen, f"{origin}: {key} was not called")
        for answer in seen.get(key, []):
            text = answer.get("error", "")
            check(text != refusal(key) and text != f"Command {key} not found",
                  f"{origin}: {key} refused: {answer}")
    # Window commands answer their own values (start_dragging, with no button down, the shell's
    # own error); the maximize toggle ran twice and is_maximized answered a boolean.
    check(all(a["ok"] for k in ALLOWED if k.startswith("plugin:window|") and k != "plugin:window|start_dragging"
              for a in seen.get(k, [])),
          f"{origin}: a window command failed: {[seen.get(k) for k in ALLOWED if k.startswith('plugin:')]}")
    check([a.get("value") in (True, False) for a in seen.get("plugin:window|is_maximized", [])] == [True],
          f"{origin}: is_maximized: {seen.get('plugin:window|is_maximized')}")
    check(len(seen.get("plugin:window|toggle_maximize", [])) == 2, f"{origin}: toggle_maximize calls")
    for key in ALLOWED:
        for answer in seen.get(key, []):
            check(answer.get("error") != FOREIGN, f"{origin}: {key} was not taken as a page call: {answer}")
    for key in OUTSIDE:
        check(seen.get(key) == [{"key": key, "ok": False, "error": refusal(key)}],
              f"{origin}: {key}: expected the ACL refusal, got {seen.get(key)}")
    # The opaque-origin frame inside the official page: no page interface, and every key it posts
    # to the command channel itself is refused, those of the tables included.
    frame = report["frameAnswers"]
    if not isinstance(frame, list):
        failures.append(f"{origin}: frame: {frame}")
        continue
    check(frame[0]["value"] == "undefined", f"{origin}: the frame has a page interface: {frame[0]}")
    check(frame[0]["origin"] == "null", f"{origin}: the frame's origin is not opaque: {frame[0]}")
    for answer in frame[1:]:
        check(answer.get("status", 0) >= 400 and answer.get("text") in (json.dumps(FOREIGN), json.dumps(refusal(answer["key"]))),
              f"{origin}: frame call {answer['key']} was not refused: {answer}")

for line in failures:
    print("FAIL:", line, file=sys.stderr)
sys.exit(1 if failures else 0)
EOF
  ;;

*)
  fail "unknown case $case_name"
  ;;
esac
echo "PASS: $case_name"
