#!/usr/bin/env bash
# What the launcher page may and may not do, seen from the real program in the rig: the program
# built with the launcher table of page/, whose one page reports to site A what it got (see
# page/checks.js for its steps). Run
#   tests/support/rig/run -- tests/support/x11-session -- \
#     launcher_page_test.sh CASE TALVANE_LAUNCHER_PROBE VERSION ARTIFACT_DIR
# shellcheck source-path=SCRIPTDIR source=../../support/e2e.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../support/e2e.sh"

case_name=$1 talvane=$2 version=$3 artifacts=$4
rig_begin launcher-page-test "$artifacts"
export NO_AT_BRIDGE=1
reports="$artifacts/launcher_page_${case_name}.jsonl"

stop_all() {
  stop_process "$program_pid"
  cp "$work/stderr" "$artifacts/launcher_page_${case_name}.stderr" 2>/dev/null || true
  stop_process "$pulse_pid"
  fail_on_sanitizer_report
}
trap stop_all EXIT

wait_for_step() {
  wait_until "${2:-30}" has_step "$1" a || {
    rig-ctl reports a >&2
    cat "$work/stderr" >&2
    fail "the launcher page did not report step $1"
  }
}
click_page() { xdotool mousemove --window "$main_window" 200 200 click 1; }
prompt_shown() { xdotool search --name '^Permission request$' >/dev/null 2>&1; }

# check PYTHON_CODE: runs the code with `steps` (the reported steps by name) and `version`; every
# line it prints is a failure.
check() {
  rig-ctl reports a >"$reports"
  local problems
  problems=$(python3 -c '
import json, sys
steps = {}
for line in open(sys.argv[1]):
    body = json.loads(line)["body"]
    steps[body["step"]] = body
version = sys.argv[2]
if "failed" in steps["loaded"]:
    sys.exit("the page failed at load: " + steps["loaded"]["failed"])
def expect(what, got, wanted):
    if got != wanted:
        print(f"{what}: got {got!r}, expected {wanted!r}")
'"$1" "$reports" "$version") || fail "the checks did not run"
  [ -z "$problems" ] || fail "$problems"
}

start_program() {
  launch_program "$talvane"
  wait_for_step loaded 60
}

# expect_page_stayed LAST_STEP: the page stayed where it was (it loaded once, and its last report
# is LAST_STEP); the sites saw its reports and nothing else (no probe, no page).
expect_page_stayed() {
  local paths last
  paths=$(rig-ctl requests a | python3 -c 'import json, sys; print(" ".join(sorted(json.load(sys.stdin))))')
  [ "$paths" = "/__rig/report" ] || fail "site A saw $paths"
  [ "$(rig-ctl requests b)" = "{}" ] || fail "site B saw $(rig-ctl requests b)"
  [ "$(rig-ctl reports a | grep -c '"step": "loaded"')" -eq 1 ] || fail "the page was loaded again: $(rig-ctl reports a)"
  last=$(rig-ctl reports a | tail -1 | python3 -c 'import json, sys; print(json.load(sys.stdin)["body"]["step"])')
  [ "$last" = "$1" ] || fail "the page went on after $1: its last report is $last"
}
page_went_on() { ! (expect_page_stayed "$1"); }
# expect_only_reports LAST_STEP: the page stays where it was for a second, failing the moment it
# does not, with what changed.
expect_only_reports() {
  stays_false_for 1 page_went_on "$1" || { expect_page_stayed "$1"; fail "the page went on after $1"; }
}

# click_through STEP...: one click for each step, in the page's order; each is reported before the
# next click, and no prompt appears on the way.
click_through() {
  local step
  for step in "$@"; do
    click_page
    wait_until 20 has_step "$step" a || true
    ! prompt_shown || fail "a permission prompt appeared for $step"
    wait_for_step "$step" 1
  done
}

case "$case_name" in
the_launcher_page_has_the_desktop_flags_and_the_window_controls_which_withhold_their_keys)
  start_program
  xdotool windowactivate --sync "$main_window"
  # Paced, not waiting: a withheld key has no effect to wait on, and each is handled on its own
  # before the next, so that a reload or a close it let through would land before the page reports.
  for key in F5 F12 ctrl+shift+i ctrl+r ctrl+w ctrl+p ctrl+c q; do xdotool key --clearmodifiers "$key"; sleep 0.2; done
  wait_for_step keys 20
  check '
loaded = steps["loaded"]
expect("the page", loaded["url"], "talvane://localhost/index.html")
flags = loaded["flags"]
expect("the two flag globals are one object", flags["same"], True)
expect("flag names", flags["keys"], sorted(["version", "platform", "updates", "notifications", "voiceControls",
                                            "nativeCapture", "externalLinks"]))
expect("flags that are on", flags["enabled"], sorted(["updates", "notifications", "voiceControls", "nativeCapture",
                                                     "externalLinks"]))
expect("version", flags["version"], version)
expect("platform", flags["platform"], "linux")
expect("page interface", loaded["page_interface"], "function")
expect("window-controls toolbar", loaded["toolbar"], {"label": "Window controls",
                                                      "actions": ["minimize", "maximize", "close"]})
expect("keys that reached the page", steps["keys"]["keys"], ["ctrl+c", "q"])
'
  expect_only_reports keys
  ;;
the_launcher_page_may_not_autoplay_media_but_a_click_starts_the_same_media)
  start_sound_server
  start_program
  click_through media_on_a_click
  # On a click the policy lets each element start; whether the stream then delivers its first
  # samples in time is the media engine's affair (on a busy machine it sometimes never does).
  check '
media = ["audio", "video", "muted_video"]
refused = {"started": False, "outcome": "NotAllowedError"}
expect("play() at load, without a gesture", steps["loaded"]["autoplay"], {m: refused for m in media})
on_click = steps["media_on_a_click"]["result"]
for m in media:
    expect(f"{m} started by play() on a click", on_click[m]["started"], True)
    if on_click[m]["outcome"] not in ("played", "waiting"):
        print(f"play() of the {m} on a click was refused: {on_click[m]}")
'
  expect_only_reports media_on_a_click
  ;;
every_permission_request_of_the_launcher_page_is_denied_at_once_without_a_prompt)
  # A microphone to refuse. The first click only starts the page's media (the case above).
  start_sound_server
  start_program
  click_through media_on_a_click microphone notifications geolocation pointer_lock clipboard_read devices
  check '
expect("notification permission at load", steps["loaded"]["notification_permission"], "default")
expect("microphone", steps["microphone"]["result"], "NotAllowedError")
expect("notifications", steps["notifications"]["result"], {"result": "denied", "permission": "denied"})
expect("geolocation", steps["geolocation"]["result"], "denied")
expect("pointer lock", steps["pointer_lock"]["result"], "refused")
expect("clipboard read", steps["clipboard_read"]["result"], "NotAllowedError")
expect("devices", steps["devices"]["result"], [{"kind": "audioinput", "labelled": False}])
'
  [ "$(visible_windows_of "$program_pid" | grep -c .)" -eq 1 ] || fail "another window of the program appeared"
  expect_only_reports devices
  ;;
the_capture_commands_answer_the_launcher_page_that_capture_is_only_available_in_talvane)
  # The access tables let the launcher's origin call the capture commands (desktop-capture), so
  # each call reaches its command: one with arguments of the right form is refused by the body,
  # one without arguments by the reading of its first argument.
  start_program
  check '
only_in_talvane = {"error": "Screen capture is only available in Talvane."}
def missing(command, field):
    return {"error": f"invalid args `{field}` for command `{command}`: missing field `{field}`"}
expected = {
    "list_capture_sources": (only_in_talvane, only_in_talvane),
    "capture_source_thumbnail": (only_in_talvane, missing("capture_source_thumbnail", "sourceId")),
    "start_native_capture": (only_in_talvane, missing("start_native_capture", "sourceId")),
    "capture_heartbeat": (only_in_talvane, missing("capture_heartbeat", "sessionId")),
    "stop_native_capture": (only_in_talvane, missing("stop_native_capture", "sessionId")),
}
answers = steps["loaded"]["capture"]
expect("capture commands", sorted(answers), sorted(expected))
for command, (with_arguments, without_arguments) in expected.items():
    expect(f"{command} with arguments", answers[command]["with_arguments"], with_arguments)
    expect(f"{command} without arguments", answers[command]["without_arguments"], without_arguments)
'
  expect_only_reports loaded
  ;;
*) fail "unknown case $case_name" ;;
esac
echo "PASS: $case_name"
