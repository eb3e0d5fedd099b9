#!/usr/bin/env bash
# Content of a third party inside an official page (site C of the rig, framed by site A), with the
# real program: downloads need the user's gesture and never touch an existing file; a frame that
# puts about:blank, a data: document or about:srcdoc in the top frame does not keep the window
# and ends the running share; a mail link reaches the mail program without attach=. Run
#   tests/support/rig/run --pages tests/e2e/third_party/pages/FOLDER -- tests/support/x11-session -- \
#     third_party_test.sh CASE TALVANE_BINARY ARTIFACT_DIR
# shellcheck source-path=SCRIPTDIR source=../../support/e2e.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../support/e2e.sh"

case_name=$1 talvane=$2 artifacts=$3
rig_begin third-party-test "$artifacts"
: "${RIG_SITE_C_HOST:?the rig serves a third site}"
: "${XDG_DATA_HOME:?the rig gives a private XDG_DATA_HOME}" "${XDG_CONFIG_HOME:?the rig gives a private XDG_CONFIG_HOME}"
export NO_AT_BRIDGE=1

cleanup() {
  local status=$?
  cp "$work/stderr" "$artifacts/third_party_${case_name}.stderr" 2>/dev/null || true
  rig-ctl reports >"$artifacts/third_party_${case_name}.jsonl" 2>/dev/null || true
  stop_launched_program "$status"
  stop_process "$dunst_pid"
}
trap cleanup EXIT

wait_for_step() { wait_until "${3:-30}" has_step "$1" "${2:-}" || { rig-ctl reports >&2; fail "no report of step $1"; }; }
click_at() { xdotool mousemove --window "$main_window" "$1" "$2" click 1; }
# shows_colour_at X Y RRGGBB: the window shows that colour at that point (a frame is painted there).
shows_colour_at() { [ "$(import -silent -window "$main_window" png:- | convert - -format "%[hex:u.p{$1,$2}]" info:)" = "$3" ]; }

case "$case_name" in
downloads_need_the_users_gesture_and_never_replace_or_remove_a_file)
  start_dunst
  # Files of the names the pages download, where WebKit would put them: the download folder and
  # the home folder itself.
  mkdir -p "$HOME/Downloads"
  for file in "$HOME/Downloads/thesis.odt" "$HOME/thesis.odt" "$HOME/Downloads/download"; do
    head -c 4096 /dev/urandom >"$file"
  done
  (cd "$HOME" && sha256sum thesis.odt Downloads/thesis.odt Downloads/download) >"$work/before.sha256"
  listing() { (cd "$HOME" && find . -path ./.cache -prune -o -path ./.local -prune -o -path ./.config -prune \
    -o -path ./.pki -prune -o -type f -print | sort); }
  listing >"$work/before.list"

  launch_program "$talvane"
  wait_for_step ready a 60
  wait_for_step hidden_tried c 30
  # Whatever the pages tried on their own has reached the program by now: the hidden frame's
  # navigation and the official page's own attempts were asked for.
  rig-ctl wait-requests c /files/thesis.odt 1 20 || fail "the hidden frame never asked for its attachment"
  rig-ctl wait-requests a /files/thesis.odt 1 20 || fail "the official page's own frame never asked for its attachment"
  listing_changed() { ! listing | cmp -s "$work/before.list" -; }
  stays_false_for 3 listing_changed || fail "a download without a gesture wrote a file: $(listing)"
  listing >"$work/after_hidden.list"
  diff -u "$work/before.list" "$work/after_hidden.list" || fail "a download without a gesture wrote a file"

  # The user clicks the official page's link: saved under a new name, the user is told.
  click_at 200 150
  wait_until 20 test -s "$HOME/Downloads/thesis (1).odt" || { listing >&2; cat "$work/stderr" >&2; fail "the user's download was not saved as thesis (1).odt"; }
  wait_until 10 cmp -s "$HOME/Downloads/thesis (1).odt" "$(dirname "$0")/pages/downloads/site-a/files/thesis.odt" \
    || fail "thesis (1).odt is not the official site's file"
  # The user clicks the third party's widget: a download the user started, from a frame.
  click_at 700 150
  wait_until 20 test -s "$HOME/Downloads/thesis (2).odt" || { listing >&2; fail "the widget's download was not saved as thesis (2).odt"; }
  wait_until 10 cmp -s "$HOME/Downloads/thesis (2).odt" "$(dirname "$0")/pages/downloads/site-c/files/thesis.odt" \
    || fail "thesis (2).odt is not the widget's file"
  # The user clicks the official page's link with a download attribute to a blob of its own.
  click_at 200 350
  wait_until 20 test -s "$HOME/Downloads/notes.txt" || { listing >&2; fail "the blob was not saved as notes.txt"; }
  [ "$(cat "$HOME/Downloads/notes.txt")" = "the user's notes" ] || fail "notes.txt: $(cat "$HOME/Downloads/notes.txt")"
  printf '%s\n' "./Downloads/thesis (1).odt" "./Downloads/thesis (2).odt" "./Downloads/notes.txt" \
    | cat "$work/before.list" - | sort >"$work/expected.list"
  files_changed() { ! (cd "$HOME" && sha256sum -c --quiet "$work/before.sha256") || ! listing | cmp -s "$work/expected.list" -; }
  stays_false_for 2 files_changed || fail "files changed after the downloads: $(listing)"
  (cd "$HOME" && sha256sum -c --quiet "$work/before.sha256") || fail "a file that was there before changed"
  listing >"$work/after.list"
  diff -u "$work/expected.list" <(sort "$work/after.list") || fail "other files appeared or went"
  # Each saved download named in a notification (dunst keeps what it shows in its history once
  # it is closed).
  wait_until 10 test "$(dunstctl count displayed)" -ge 3 || fail "the three notifications are not shown"
  dunstctl close-all
  wait_until 10 bash -c "dunstctl history | grep -qF 'thesis (2).odt'" || { dunstctl history >&2; fail "no notification named thesis (2).odt"; }
  dunstctl history >"$artifacts/third_party_${case_name}.notifications.json"
  python3 - "$artifacts/third_party_${case_name}.notifications.json" "$HOME/Downloads" <<'PY' || fail "notifications: $(cat "$artifacts/third_party_${case_name}.notifications.json")"
import json, sys
history, folder = sys.argv[1:]
shown = [(n["summary"]["data"], n["body"]["data"]) for n in json.load(open(history))["data"][0]]
expected = [("Download complete", folder + "/notes.txt"), ("Download complete", folder + "/thesis (1).odt"),
            ("Download complete", folder + "/thesis (2).odt")]
assert sorted(shown) == expected, shown
PY
  ;;

one_click_in_a_hidden_frame_saves_one_download_and_a_255_byte_name_is_shortened)
  mkdir -p "$HOME/Downloads"
  saved_count() { find "$HOME/Downloads" -mindepth 1 | grep -c . || true; }
  more_than_one_saved() { [ "$(saved_count)" -ge 2 ]; }
  launch_program "$talvane"
  wait_for_step ready a 60
  wait_for_step armed c 30
  # One click in the third party's invisible frame, which then loads ten attachments.
  click_at 200 150
  wait_for_step clicked c 20
  rig-ctl wait-requests c /files/planted.bin 10 20 || fail "the ten frames did not all ask for their attachment"
  wait_until 20 test -s "$HOME/Downloads/planted.bin" || { ls -la "$HOME/Downloads" >&2; fail "the first download was not saved"; }
  stays_false_for 3 more_than_one_saved || { ls -la "$HOME/Downloads" >&2; fail "one click saved more than one download"; }
  # The next click, on the official page's link: a name of 255 bytes is saved shortened, so that
  # the engine's temporary name beside it (the name and ".wkdownload") fits the file system.
  click_at 700 150
  shortened="$HOME/Downloads/$(printf 'r%.0s' $(seq 240)).odt"
  wait_until 20 test -s "$shortened" || { ls -la "$HOME/Downloads" >&2; cat "$work/stderr" >&2; fail "the long name was not saved shortened"; }
  wait_until 10 cmp -s "$shortened" "$(dirname "$0")/pages/download_burst/site-a/files/long-name" \
    || fail "the shortened file is not the official site's"
  [ "$(saved_count)" -eq 2 ] || { ls -la "$HOME/Downloads" >&2; fail "other files appeared"; }
  ;;

a_frame_that_puts_blank_data_or_srcdoc_in_the_top_frame_ends_the_share_and_the_window_comes_back)
  # The share's control thread, by thread id: it ends when the share ends (a later share has its own).
  share_threads() { grep -lx talvane-screen /proc/"$program_pid"/task/*/comm 2>/dev/null | cut -d/ -f5 | sort; }
  ended() { for tid in "$@"; do [ ! -e "/proc/$program_pid/task/$tid" ] || return 1; done; }
  launch_program "$talvane"
  for round in 0 1 2; do
    wait_until 60 bash -c "rig-ctl reports a | grep -qF '\"step\": \"sharing\", \"round\": $round}'" \
      || { rig-ctl reports >&2; fail "round $round: the share did not start"; }
    sharing=$(share_threads)
    [ -n "$sharing" ] || fail "round $round: no capture thread while sharing"
    wait_until 20 bash -c "[ \$(rig-ctl reports c | grep -c '\"step\": \"armed\"') -gt $round ]" \
      || fail "round $round: the frame did not load"
    wait_until 10 shows_colour_at 300 300 DDCCCC || fail "round $round: the frame is not shown"
    click_at 300 300
    wait_until 20 bash -c "[ \$(rig-ctl reports c | grep -c '\"step\": \"clicked\"') -gt $round ]" \
      || fail "round $round: the click did not reach the frame"
    # The window is on the official page again, and the share is over: it left and came back, or
    # its page was never replaced (the page then reloads itself for the next round).
    wait_until 30 bash -c "rig-ctl reports a | grep -qF '\"step\": \"shown\", \"round\": $((round + 1)),'" \
      || { rig-ctl reports >&2; fail "round $round: the window did not come back to the official page"; }
    # shellcheck disable=SC2086
    wait_until 10 ended $sharing || fail "round $round: the share was not stopped"
  done
  rig-ctl reports a >"$work/reports.jsonl"
  python3 - "$work/reports.jsonl" "$RIG_SITE_A" <<'PY' || fail "reports: $(cat "$work/reports.jsonl")"
import json, sys
path, site_a = sys.argv[1:]
steps = [json.loads(line)["body"] for line in open(path)]
shown = [s for s in steps if s["step"] == "shown"]
assert [s["round"] for s in shown] == [0, 1, 2, 3], shown
assert all(s["url"] == site_a + "/friends" for s in shown), shown
# about:blank commits in the top frame and is left at once; the other two either do the same or
# are refused before anything commits. Each round ends one way, never both.
left = [s["round"] for s in steps if s["step"] == "left"]
stayed = [s["round"] for s in steps if s["step"] == "stayed"]
assert 0 in left and sorted(left + stayed) == [0, 1, 2], (left, stayed)
print("left the top frame:", left, "refused at once:", stayed)
assert not [s for s in steps if s["step"] == "failed"], steps
PY
  ;;

a_mail_link_reaches_the_mail_program_without_attach)
  handled="$work/handled.txt"
  : >"$handled"
  mkdir -p "$XDG_DATA_HOME/applications"
  printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>"%s"\n' "$handled" >"$work/record-link"
  chmod +x "$work/record-link"
  printf '[Desktop Entry]\nType=Application\nName=Mail recorder\nExec=%s %%u\nNoDisplay=true\nMimeType=x-scheme-handler/mailto;\n' \
    "$work/record-link" >"$XDG_DATA_HOME/applications/talvane-test-mail-recorder.desktop"
  printf '[Default Applications]\nx-scheme-handler/mailto=talvane-test-mail-recorder.desktop\n' >"$XDG_CONFIG_HOME/mimeapps.list"
  launch_program "$talvane"
  wait_for_step command a 60
  rig-ctl reports a | grep -qF '"answer": null' || { rig-ctl reports a >&2; fail "open_external_link did not answer null"; }
  wait_for_step armed c 30
  wait_until 10 shows_colour_at 300 300 CCCCDD || fail "the frame is not shown"
  click_at 300 300
  handled_both() { [ "$(grep -c . "$handled")" -ge 2 ]; }
  wait_until 20 handled_both || { cat "$handled" >&2; fail "the mail program did not get both links"; }
  expected="mailto:ada@example.com?subject=Hi%20there&body=See%20you
mailto:grace@example.com?cc=bob@example.com"
  [ "$(cat "$handled")" = "$expected" ] || fail "the mail program got:
$(cat "$handled")
expected:
$expected"
  ;;

*) fail "unknown case $case_name" ;;
esac
echo "PASS: $case_name"
