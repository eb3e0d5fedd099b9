#!/usr/bin/env bash
# Desktop notifications of the real program in the rig, with Debian's dunst as the session's
# notification server: an official page asks for a notification, the window is hidden to the
# tray, and a click on the notification (dunstctl) brings the window back and tells the page. Run
#   tests/support/rig/run --pages tests/e2e/notifications/pages -- tests/support/x11-session -- \
#     notifications_test.sh CASE TALVANE_BINARY ARTIFACT_DIR
# shellcheck source-path=SCRIPTDIR source=../../support/e2e.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../support/e2e.sh"

case_name=$1 talvane=$2 artifacts=$3
rig_begin notifications-test "$artifacts"
export NO_AT_BRIDGE=1

cleanup() { stop_process "$program_pid"; stop_process "$dunst_pid"; fail_on_sanitizer_report; }
trap cleanup EXIT


case "$case_name" in
a_click_on_the_notification_brings_the_hidden_window_back_and_tells_the_page)
  start_dunst
  start_program
  rig-ctl wait-reports 1 60 a || { cat "$work/stderr" >&2; fail "the page did not report its notification"; }
  python3 -c 'import json,sys; b=json.loads(sys.argv[1].splitlines()[0])["body"]; assert b=={"step":"shown","result":None}, b' \
    "$(reports_of a)" || fail "the notification was not shown: $(reports_of a)"
  wait_until 20 displayed_is 1 || fail "dunst shows $(dunstctl count displayed) notifications"

  # Closing the window hides it to the tray.
  wmctrl -i -c "$(printf '0x%x' "$main_window")"
  wait_until 10 is_unmapped "$main_window" || fail "the window was not hidden"

  dunstctl action 0 || fail "dunstctl action failed"
  wait_until 20 is_viewable "$main_window" || fail "the click did not bring the window back"
  wait_until 10 is_active "$main_window" || fail "the window came back without the focus"
  rig-ctl wait-reports 2 30 a || fail "the page heard no click: $(reports_of a)"
  reports_of a >"$artifacts/notifications_click_reports.jsonl"
  python3 - "$(reports_of a)" <<'PY' || fail "the page's reports: $(reports_of a)"
import json, sys
reports = [json.loads(line)["body"] for line in sys.argv[1].splitlines()]
assert len(reports) == 2, reports
opened = reports[1]
assert opened["step"] == "opened", opened
assert opened["detail"] == {"href": "/friends", "userId": "42"}, opened
assert list(opened["detail"]) == ["href", "userId"], opened
PY
  # dunst 1.9 leaves a notification open after its action; once closed, what it was sent is in
  # its history.
  dunstctl close || fail "dunstctl close failed"
  wait_until 10 displayed_is 0 || fail "the notification stayed after dunstctl close"
  dunstctl history >"$artifacts/notifications_dunst_history.json"
  python3 - "$artifacts/notifications_dunst_history.json" <<'PY' || fail "dunst's history: $(cat "$artifacts/notifications_dunst_history.json")"
import json, sys
entries = json.load(open(sys.argv[1]))["data"][0]
assert len(entries) == 1, entries
entry = entries[0]
assert entry["appname"]["data"] == "Talvane", entry
assert entry["summary"]["data"] == "Ada Lovelace", entry
assert entry["body"]["data"] == "Shall we meet at 5?", entry
PY
  ;;

*) fail "no case $case_name" ;;
esac
