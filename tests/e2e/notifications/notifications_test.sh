#!/usr/bin/env bash
# Desktop notifications of the real program in the rig, with a notification server of Debian's as
# the session's: an official page asks for a notification, the window is hidden to the tray, and a
# click on the notification (dunstctl on dunst; the pointer on xfce4-notifyd's button) brings the
# window back and tells the page; notification-daemon shows the application icon on it. Run
#   tests/support/rig/run --pages tests/e2e/notifications/pages -- tests/support/x11-session -- \
#     notifications_test.sh CASE TALVANE_BINARY ARTIFACT_DIR
# shellcheck source-path=SCRIPTDIR source=../../support/e2e.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../support/e2e.sh"

case_name=$1 talvane=$2 artifacts=$3
rig_begin notifications-test "$artifacts"
export NO_AT_BRIDGE=1

cleanup() { stop_process "$program_pid"; stop_process "$notification_server_pid"; fail_on_sanitizer_report; }
trap cleanup EXIT

# The page's one notification was shown.
expect_shown() {
  rig-ctl wait-reports 1 60 a || { cat "$work/stderr" >&2; fail "the page did not report its notification"; }
  python3 -c 'import json,sys; b=json.loads(sys.argv[1].splitlines()[0])["body"]; assert b=={"step":"shown","result":None}, b' \
    "$(reports_of a)" || fail "the notification was not shown: $(reports_of a)"
}

hide_main_window() {
  wmctrl -i -c "$(printf '0x%x' "$main_window")"
  wait_until 10 is_unmapped "$main_window" || fail "the window was not hidden"
}

# After a click on the notification: the hidden window is back with the focus, and the page heard
# the link and the user id it sent.
expect_the_click_reached_the_page() {
  wait_until 20 is_viewable "$main_window" || fail "the click did not bring the window back"
  wait_until 10 is_active "$main_window" || fail "the window came back without the focus"
  rig-ctl wait-reports 2 30 a || fail "the page heard no click: $(reports_of a)"
  reports_of a >"$artifacts/notifications_${case_name}_reports.jsonl"
  python3 - "$(reports_of a)" <<'PY' || fail "the page's reports: $(reports_of a)"
import json, sys
reports = [json.loads(line)["body"] for line in sys.argv[1].splitlines()]
assert len(reports) == 2, reports
opened = reports[1]
assert opened["step"] == "opened", opened
assert opened["detail"] == {"href": "/friends", "userId": "42"}, opened
assert list(opened["detail"]) == ["href", "userId"], opened
PY
}


case "$case_name" in
a_click_on_the_notification_brings_the_hidden_window_back_and_tells_the_page)
  start_dunst
  start_program
  expect_shown
  wait_until 20 displayed_is 1 || fail "dunst shows $(dunstctl count displayed) notifications"
  hide_main_window
  dunstctl action 0 || fail "dunstctl action failed"
  expect_the_click_reached_the_page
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

# notification-daemon reads no desktop entry: the icon must come with the call. It is drawn at
# 48 pixels beside the text, so the toast holds the icon's purple (#7563D3) by the hundred pixels,
# and none without it.
notification_daemon_shows_the_application_icon_on_the_toast)
  start_notification_daemon
  start_program
  # Looked at as soon as it maps: the toast goes 5 s after that, or after the pointer last moved
  # over it, and it may map before it has painted.
  wait_until 60 has_toast || fail "notification-daemon shows no toast: $(cat "$work/notification-daemon.log")"
  shot="$artifacts/notifications_notification_daemon_toast.png"
  toast_shows_icon() {
    local toast
    toast=$(toast_windows | head -1)
    [ -n "$toast" ] && xdotool mousemove --window "$toast" 1 1 && import -silent -window "$toast" "$shot" \
      && [ "$(colour_pixels "$shot" "#7563D3")" -ge 300 ]
  }
  wait_until 10 toast_shows_icon \
    || fail "the toast holds $(colour_pixels "$shot" "#7563D3" || true) pixels of the icon's purple ($shot)"
  expect_shown
  ;;

# xfce4-notifyd 0.7.3 closes a toast on a click on its body; its Open button is the click.
a_click_on_the_open_button_of_xfce4_notifyd_brings_the_hidden_window_back_and_tells_the_page)
  start_xfce4_notifyd
  start_program
  expect_shown
  wait_until 30 button_centre "$notification_server_pid" Open || fail "xfce4-notifyd shows no Open button"
  hide_main_window
  read -r x y < <(button_centre "$notification_server_pid" Open)
  xdotool mousemove "$x" "$y" click 1
  expect_the_click_reached_the_page
  ;;

*) fail "no case $case_name" ;;
esac
