#!/usr/bin/env bash
# What keeps `main` on trusted pages, seen from the real program in the rig: the navigation guard,
# new-window requests, child frames, open_external_link, connection recovery and the context
# menu. Links reach a recording default handler registered in the rig's private XDG folders. Run
#   tests/support/rig/run --pages tests/e2e/policy/pages/CASE -- tests/support/x11-session -- \
#     policy_test.sh CASE TALVANE_BINARY ARTIFACT_DIR
# shellcheck source-path=SCRIPTDIR source=../../support/e2e.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../support/e2e.sh"

case_name=$1 talvane=$2 artifacts=$3
rig_begin policy-test "$artifacts"
: "${XDG_DATA_HOME:?the rig gives a private XDG_DATA_HOME}" "${XDG_CONFIG_HOME:?the rig gives a private XDG_CONFIG_HOME}"
# The page's title is read through the accessibility bus (the window's is always "Talvane").
with_accessibility_bridge
handled="$work/handled.txt"
: >"$handled"

stop_program() {
  stop_process "$program_pid"
  cp "$work/stderr" "$artifacts/policy_${case_name}.stderr" 2>/dev/null || true
  fail_on_sanitizer_report
}
trap stop_program EXIT

# A default handler for web and mail links that writes each URI it is given on a line of its own.
register_recording_handler() {
  mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
  cat >"$work/record-link" <<SCRIPT
#!/bin/sh
printf '%s\n' "\$1" >>"$handled"
SCRIPT
  chmod +x "$work/record-link"
  cat >"$XDG_DATA_HOME/applications/talvane-test-link-recorder.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Link recorder
Exec=$work/record-link %u
NoDisplay=true
MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;
DESKTOP
  cat >"$XDG_CONFIG_HOME/mimeapps.list" <<LIST
[Default Applications]
x-scheme-handler/http=talvane-test-link-recorder.desktop
x-scheme-handler/https=talvane-test-link-recorder.desktop
x-scheme-handler/mailto=talvane-test-link-recorder.desktop
LIST
}

# wait_for_step STEP [SITE] [SECONDS]: a report with that step arrived.
wait_for_step() { wait_until "${3:-30}" has_step "$1" "${2:-}" || { rig-ctl reports >&2; cat "$work/stderr" >&2; fail "no report of step $1"; }; }
click_window() {
  xdotool mousemove --window "$main_window" 200 200 click 1
}
handler_lines() { grep -c . "$handled" || true; }
# handled_at_least N: the handler has been given N URIs or more (a check that wait_until repeats).
handled_at_least() { [ "$(handler_lines)" -ge "$1" ]; }
expect_handled() {  # expect_handled URI...: exactly these, in this order
  local expected
  expected=$(printf '%s\n' "$@")
  [ "$(cat "$handled")" = "$expected" ] || fail "default handler got:
$(cat "$handled")
expected:
$expected"
}

case "$case_name" in
every_refused_navigation_is_cancelled_and_web_and_mail_links_reach_the_default_handler)
  register_recording_handler
  start_program
  for step in http_on_an_official_host https_on_port_444 https_with_credentials mailto file data ftp; do
    wait_until 60 bash -c "rig-ctl reports a | grep -qF '\"next\": \"$step\"'" || { rig-ctl reports >&2; fail "the page did not wait for $step"; }
    click_window
    wait_for_step "$step" a 20
  done
  wait_for_step back_from_launcher a 90
  rig-ctl reports >"$artifacts/policy_${case_name}.jsonl"
  python3 - "$artifacts/policy_${case_name}.jsonl" "$RIG_SITE_A" "$RIG_SITE_B" <<'PY'
import json, sys
path, site_a, site_b = sys.argv[1:]
steps = [json.loads(line)["body"] for line in open(path)]
failures = []
names = ["http_on_an_official_host", "https_on_port_444", "https_with_credentials", "mailto", "file",
         "data", "ftp"]
for name in names:
    seen = [s for s in steps if s.get("step") == name]
    if len(seen) != 1:
        failures.append(f"{name}: reported {len(seen)} times")
    elif seen[0]["url"] != site_a + "/friends":
        failures.append(f"{name}: the page moved to {seen[0]['url']}")
b = [s for s in steps if s.get("step") == "on_site_b"]
if len(b) != 1:
    failures.append(f"official -> other official: {b}")
back = [s for s in steps if s.get("step") == "back_from_launcher"]
if len(back) != 1 or back[0]["url"] != site_a + "/friends":
    failures.append(f"official -> launcher -> official: {back}")
if any("failed" in s for s in steps):
    failures.append(f"page failed: {steps}")
if failures:
    print("\n".join(failures), file=sys.stderr)
    sys.exit(1)
PY
  [ "$(rig-ctl requests a /friends)" -ge 1 ] || fail "no request of /friends"
  # Only the credentials link reached the site (and was cancelled at its response); the http and
  # port-444 links found no listener.
  wait_until 10 handled_at_least 3 || true
  expect_handled "http://$RIG_SITE_A_HOST/friends/" "https://$RIG_SITE_A_HOST:444/friends/" \
    "mailto:someone@example.com?subject=matrix"
  ! grep -q "Could not open the system browser" "$work/stderr" || fail "the handler was reported missing"
  ;;
unanswered_external_links_reach_the_default_handler_once_and_start_no_recovery)
  register_recording_handler
  start_program
  for step in http_port_80 https_port_444 https_unresolved_host http_unresolved_host; do
    wait_until 60 bash -c "rig-ctl reports a | grep -qF '\"next\": \"$step\"'" || { rig-ctl reports >&2; fail "the page did not wait for $step"; }
    click_window
    wait_for_step "$step" a 20
  done
  wait_for_step done a 30
  # The page set its own title ("friends"); the window keeps the program's name.
  expect_program_names "$main_window"
  rig-ctl reports a >"$artifacts/policy_${case_name}.jsonl"
  python3 - "$artifacts/policy_${case_name}.jsonl" "$RIG_SITE_A" <<'PY'
import json, sys
path, site_a = sys.argv[1:]
steps = [json.loads(line)["body"] for line in open(path)]
names = ["waiting", "http_port_80", "waiting", "https_port_444", "waiting", "https_unresolved_host", "waiting",
         "http_unresolved_host", "done"]
failures = []
if [s.get("step") for s in steps] != names:
    failures.append(f"steps: {[s.get('step') for s in steps]} (the page was loaded again?)")
if len({s.get("document") for s in steps}) != 1:
    failures.append("the steps came from more than one document")
for s in steps:
    if s.get("url") != site_a + "/friends":
        failures.append(f"{s.get('step')}: the page moved to {s.get('url')}")
if failures:
    print("\n".join(failures), file=sys.stderr)
    sys.exit(1)
PY
  # Each reached the handler exactly once; none started recovery, which would have replaced the
  # page with the launcher (and the launcher asks the sites' /login when it opens).
  wait_until 10 handled_at_least 4 || true
  went_further() { handled_at_least 5 || [ "$(rig-ctl requests a /friends)" -gt 1 ] || grep -q "connection recovery" "$work/stderr"; }
  stays_false_for 1 went_further || fail "a link was handled again, or recovery started: $(cat "$handled" "$work/stderr")"
  expect_handled "http://$RIG_SITE_A_HOST/x" "https://$RIG_SITE_A_HOST:444/" \
    "https://nowhere.mevoke-test.invalid/y" "http://nowhere.mevoke-test.invalid/z"
  [ "$(rig-ctl requests a /friends)" -eq 1 ] || fail "site A's page was asked for $(rig-ctl requests a /friends) times"
  ! grep -q "connection recovery" "$work/stderr" || fail "recovery was attempted: $(cat "$work/stderr")"
  ;;
new_window_requests_open_no_window_and_go_to_main_or_the_default_handler)
  register_recording_handler
  start_program
  wait_for_step ready a 60
  for step in window_open_to_an_external_url target_blank_to_an_external_url window_open_to_the_launcher \
              target_blank_to_the_launcher; do
    click_window
    wait_for_step "$step" a 20
  done
  wait_until 10 handled_at_least 2 || true
  expect_handled "https://example.invalid/opened" "https://example.invalid/blank"
  click_window
  wait_until 30 bash -c "rig-ctl reports b | grep -qF '\"via\": \"window_open\"'" || { rig-ctl reports >&2; fail "window.open of an official URL did not load in main"; }
  click_window
  wait_until 30 bash -c "rig-ctl reports a | grep -qF '\"via\": \"target_blank\"'" || { rig-ctl reports >&2; fail "target=_blank to an official URL did not load in main"; }
  [ "$(visible_windows_of "$program_pid" | grep -c .)" -eq 1 ] || fail "a second window appeared"
  expect_handled "https://example.invalid/opened" "https://example.invalid/blank"
  ;;
one_click_in_a_third_partys_frame_hands_over_one_link_and_a_burst_writes_one_line)
  register_recording_handler
  start_program
  wait_for_step armed c 60
  click_window
  wait_for_step clicked c 20
  wait_until 20 handled_at_least 1 || fail "the click handed nothing over"
  wait_for_step burst_done c 20
  stays_false_for 3 handled_at_least 2 || fail "more than one link was handed over: $(cat "$handled")"
  expect_handled "https://elsewhere.invalid/open-0"
  rig-ctl reports c >"$artifacts/policy_${case_name}.jsonl"
  # The requests before the click never reach the program (WebKit blocks a new window without a
  # gesture and refuses the frame the top frame); those after the one handed over write one line.
  [ "$(grep -cxF "Refused to open links without a click of the user" "$work/stderr")" -eq 1 ] \
    || fail "refusal lines: $(cat "$work/stderr")"
  ;;
navigations_inside_child_frames_are_not_guarded)
  register_recording_handler
  start_program
  wait_for_step done a 60
  rig-ctl reports a >"$artifacts/policy_${case_name}.jsonl"
  grep -qF '"data_frame": "data frame loaded"' "$artifacts/policy_${case_name}.jsonl" || fail "the data frame did not load"
  grep -qF "\"url\": \"$RIG_SITE_A/friends\"" "$artifacts/policy_${case_name}.jsonl" || fail "the page moved"
  stays_false_for 1 test -s "$handled" || fail "the default handler got $(cat "$handled")"
  expect_handled
  ;;
open_external_link_answers_each_case_and_hands_the_normalised_link_over)
  register_recording_handler
  start_program
  wait_for_step answers a 60
  rig-ctl reports a >"$artifacts/policy_${case_name}.jsonl"
  python3 - "$artifacts/policy_${case_name}.jsonl" <<'PY'
import json, sys
answers = [json.loads(l)["body"] for l in open(sys.argv[1])][0]["answers"]
far = "Open links from the official Talvane window."
expected = {
    "a_web_link": None,
    "upper_case_scheme_and_host_with_spaces_around": None,
    "a_mail_link": None,
    "three_byte_characters_2048_bytes": None,
    "three_byte_characters_2050_bytes": {"error": far},
    "2048_bytes": None,
    "2049_bytes": {"error": far},
    "not_a_url": {"error": "Invalid link"},
    "a_file_url": {"error": "This link cannot be opened."},
    "credentials": {"error": "This link cannot be opened."},
}
bad = [f"{k}: {answers.get(k)!r}, expected {v!r}" for k, v in expected.items() if answers.get(k, "missing") != v]
if bad:
    print("\n".join(bad), file=sys.stderr)
    sys.exit(1)
PY
  wait_until 10 handled_at_least 5 || true
  euros=$(python3 -c 'print("%E2%82%AC" * 676)')
  expect_handled "https://example.com/a?b=c#d" "https://example.com/Upper" "mailto:someone@example.com" \
    "https://example.com/$euros" "https://example.com/$(printf 'a%.0s' $(seq 2028))"
  # A right click shows no menu: no window of the program appears.
  before=$(visible_windows_of "$program_pid" | grep -c .)
  xdotool mousemove --window "$main_window" 200 200 click 3
  more_windows() { [ "$(visible_windows_of "$program_pid" | grep -c .)" -gt "$before" ]; }
  stays_false_for 1 more_windows || fail "a right click opened a menu"
  [ "$(visible_windows_of "$program_pid" | grep -c .)" -eq "$before" ] || fail "a right click opened a menu"
  ;;
open_external_link_without_a_default_handler_answers_that_the_browser_could_not_be_opened)
  start_program
  wait_for_step answers a 60
  rig-ctl reports a | grep -qF '"a_web_link": {"error": "Could not open the default browser."}' \
    || { rig-ctl reports a >&2; fail "expected the browser error"; }
  ;;
a_failed_navigation_ends_on_the_offline_launcher_page_and_a_retry_reconnects)
  start_program
  wait_for_step loaded a 60
  rig-ctl down a
  click_window
  # Recovery shows the launcher in its offline state: it does not probe the sites on its own.
  wait_until 30 page_title_is "$program_pid" "Talvane" || fail "the launcher did not come back: $(page_title "$program_pid")"
  went_on() { [ "$(rig-ctl requests b /login)" -gt 0 ] || [ "$(report_count b)" -gt 0 ]; }
  stays_false_for 2 went_on || fail "the launcher probed the sites or opened site B: it is not in its offline state"
  [ "$(rig-ctl requests b /login)" -eq 0 ] || fail "the launcher probed the sites: it is not in its offline state"
  [ "$(report_count b)" -eq 0 ] || fail "site B was opened"
  # Its retry button has the focus; a retry finds site A down and opens site B. (The key goes to
  # the focused window: pressed again until the window has taken it.)
  for _ in 1 2 3 4 5; do
    xdotool windowactivate --sync "$main_window" key Return || true
    wait_until 6 has_step loaded b && break
  done
  wait_for_step loaded b 30
  ;;
after_the_offline_launcher_page_has_loaded_the_next_failure_brings_it_back_again)
  start_program
  wait_for_step loaded a 60
  rig-ctl down a
  click_window
  wait_until 30 page_title_is "$program_pid" "Talvane" || fail "the launcher did not come back: $(page_title "$program_pid")"
  for _ in 1 2 3 4 5; do
    xdotool windowactivate --sync "$main_window" key Return || true
    wait_until 6 has_step loaded b && break
  done
  wait_for_step loaded b 30
  wait_until 20 page_title_is "$program_pid" "site b" || fail "site B is not shown: $(page_title "$program_pid")"
  # Site A answers again and site B goes away: a failure on site B brings the launcher back, again
  # in its offline state, so that it does not open site A on its own.
  rig-ctl up a
  rig-ctl down b
  probes_of_a=$(rig-ctl requests a /login)
  click_window
  wait_until 30 page_title_is "$program_pid" "Talvane" || fail "the launcher did not come back a second time: $(page_title "$program_pid")"
  went_on() { [ "$(rig-ctl requests a /login)" -gt "$probes_of_a" ] || [ "$(rig-ctl reports a | grep -c '"step": "loaded"')" -gt 1 ]; }
  stays_false_for 2 went_on || fail "the launcher probed the sites or opened site A again: it is not in its offline state"
  [ "$(rig-ctl requests a /login)" -eq "$probes_of_a" ] || fail "the launcher probed the sites: it is not in its offline state"
  [ "$(rig-ctl reports a | grep -c '"step": "loaded"')" -eq 1 ] || fail "site A was opened again"
  page_title_is "$program_pid" "Talvane" || fail "the launcher did not stay: $(page_title "$program_pid")"
  ;;
an_official_page_gets_the_microphone_and_autoplay_is_refused_location_and_pointer_lock_and_is_asked_about_notifications)
  # A sound server with a source, so that the page has a microphone to ask for.
  trap 'stop_program; kill $pulse_pid 2>/dev/null || true' EXIT
  start_sound_server
  start_program
  wait_for_step autoplay a 60
  rig-ctl reports a | grep -qF '"result": "played"' || { rig-ctl reports a >&2; fail "autoplay did not play"; }
  for step in microphone geolocation pointer_lock; do
    click_window
    wait_for_step "$step" a 20
  done
  rig-ctl reports a >"$artifacts/policy_${case_name}.jsonl"
  grep -qF '{"step": "microphone", "result": "granted"}' "$artifacts/policy_${case_name}.jsonl" || fail "microphone: $(cat "$artifacts/policy_${case_name}.jsonl")"
  grep -qF '{"step": "geolocation", "result": "denied"}' "$artifacts/policy_${case_name}.jsonl" || fail "geolocation: $(cat "$artifacts/policy_${case_name}.jsonl")"
  grep -qF '{"step": "pointer_lock", "result": "refused"}' "$artifacts/policy_${case_name}.jsonl" || fail "pointer lock: $(cat "$artifacts/policy_${case_name}.jsonl")"
  ! xdotool search --name '^Permission request$' >/dev/null || fail "a prompt appeared before any was due"
  # Notifications are asked about: our prompt appears, and closing it denies.
  click_window
  wait_until 20 xdotool search --onlyvisible --name '^Permission request$' || fail "no permission prompt appeared"
  prompt=$(xdotool search --onlyvisible --name '^Permission request$' | head -1)
  xdotool windowactivate --sync "$prompt" key Escape
  wait_for_step notifications a 20
  rig-ctl reports a | grep -qF '{"step": "notifications", "result": "denied"}' || { rig-ctl reports a >&2; fail "notifications were not denied"; }
  ;;
an_official_page_asking_about_notifications_is_granted_them_when_allow_is_chosen_in_our_prompt)
  start_program
  wait_for_step ready a 60
  rig-ctl reports a | grep -qF '"permission": "default"' || { rig-ctl reports a >&2; fail "the page did not start undecided"; }
  ! xdotool search --name '^Permission request$' >/dev/null || fail "a prompt appeared before the page asked"
  click_window
  wait_until 20 xdotool search --onlyvisible --name '^Permission request$' || fail "no permission prompt appeared"
  prompt=$(xdotool search --onlyvisible --name '^Permission request$' | head -1)
  # Deny is the prompt's default; Allow is taken through its mnemonic. (The key goes to the
  # focused window: pressed again until the prompt has taken it and gone.)
  for _ in 1 2 3 4 5; do
    xdotool windowactivate --sync "$prompt" key alt+a || true
    wait_until 4 has_step notifications a && break
  done
  wait_for_step notifications a 20
  rig-ctl reports a >"$artifacts/policy_${case_name}.jsonl"
  grep -qF '{"step": "notifications", "result": "granted", "permission": "granted"}' "$artifacts/policy_${case_name}.jsonl" \
    || fail "notifications were not granted: $(cat "$artifacts/policy_${case_name}.jsonl")"
  wait_until 10 bash -c "! xdotool search --onlyvisible --name '^Permission request\$' >/dev/null" || fail "the prompt stayed open"
  [ "$(report_count a)" -eq 2 ] || fail "unexpected reports: $(rig-ctl reports a)"
  ;;
flags_and_window_controls_on_an_official_page)
  start_program
  wait_for_step reloaded a 60
  rig-ctl reports a >"$artifacts/policy_${case_name}.jsonl"
  eval "$(python3 - "$artifacts/policy_${case_name}.jsonl" <<'PY'
import json, sys
steps = {b["step"]: b for b in (json.loads(l)["body"] for l in open(sys.argv[1]))}
flags, reloaded = steps["flags"], steps["reloaded"]
problems = []
if not flags["same"] or not reloaded["same"]:
    problems.append("the two globals differ")
if flags["keys"] != sorted(["version", "platform", "updates", "notifications", "voiceControls",
                            "nativeCapture", "externalLinks"]):
    problems.append(f"keys: {flags['keys']}")
if flags["version"] != "string":
    problems.append(f"version: {flags['version']}")
if reloaded["marker"] is not None:
    problems.append("a reload kept the old object")
if problems:
    print("fail " + repr("; ".join(problems)))
for action, (x, y) in reloaded["buttons"].items():
    print(f"{action}_x={x} {action}_y={y}")
PY
)"
  read -r win_x win_y win_w _ < <(geometry_of "$main_window")
  # Keys: the withheld ones never reach the page, Ctrl+C does.
  xdotool windowactivate --sync "$main_window"
  # Paced, not waiting: a withheld key has no effect to wait on, and each is handled on its own
  # before the next, so that a reload or a close it let through would land before the page reports.
  for key in F5 F12 ctrl+shift+i ctrl+r ctrl+w ctrl+c q; do xdotool key --clearmodifiers "$key"; sleep 0.2; done
  wait_for_step keys a 20
  rig-ctl reports a | grep -qF '"keys": ["ctrl+c", "q"]' || { rig-ctl reports a | tail -1 >&2; fail "the withheld keys were not the expected ones"; }
  click_at() { xdotool mousemove $((win_x + $1)) $((win_y + $2)) click 1; }
  is_maximized() { xprop -id "$main_window" _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_VERT; }
  click_at "$maximize_x" "$maximize_y"
  wait_until 10 is_maximized || fail "maximize did not maximize"
  width_is() { [ "$(geometry_of "$main_window" | cut -d' ' -f3)" -eq "$1" ]; }
  width_is_not() { ! width_is "$1"; }
  wait_until 10 width_is_not "$win_w" || fail "maximize did not resize the window"
  # The bar keeps its distance from the window's right edge. The page lays itself out for the new
  # size after the window has it: a click that came first finds nothing there and is sent again.
  read -r new_x new_y new_w _ < <(geometry_of "$main_window")
  for _ in 1 2 3 4 5; do
    xdotool mousemove $((new_x + new_w - (win_w - maximize_x))) $((new_y + maximize_y)) click 1
    wait_until 3 bash -c "! xprop -id $main_window _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_VERT" && break
  done
  wait_until 10 bash -c "! xprop -id $main_window _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_VERT" || fail "restore did not restore"
  wait_until 10 width_is "$win_w" || fail "restore did not resize the window"
  read -r win_x win_y _ _ < <(geometry_of "$main_window")
  for _ in 1 2 3 4 5; do
    click_at "$minimize_x" "$minimize_y"
    wait_until 3 is_iconic "$main_window" && break
  done
  wait_until 10 is_iconic "$main_window" || fail "minimize did not minimize"
  xdotool windowactivate --sync "$main_window" || true
  wait_until 10 is_viewable "$main_window" || fail "the window did not come back"
  read -r win_x win_y _ _ < <(geometry_of "$main_window")
  click_at "$close_x" "$close_y"
  wait_until 10 is_unmapped "$main_window" || fail "close did not hide the window"
  kill -0 "$program_pid" || fail "close ended the program"
  ;;
*) fail "unknown case $case_name" ;;
esac
echo "PASS: $case_name"
