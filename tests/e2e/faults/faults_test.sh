#!/usr/bin/env bash
# The real program in the rig under faults: its sign-in cookie across Quit and SIGTERM, a damaged
# cookie store, a profile it cannot write, relative XDG folders, the page's web process killed
# during a share, the notification server frozen (SIGSTOP) during a share, SIGTERM during a share,
# a burst of notifications to a frozen server, a page in an endless loop, and signals during
# start-up. Run
#   tests/support/rig/run --pages tests/e2e/faults/pages/CASE_PAGES -- tests/support/x11-session -- \
#     faults_test.sh CASE TALVANE_BINARY ARTIFACT_DIR
# shellcheck source-path=SCRIPTDIR source=../../support/e2e.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../support/e2e.sh"

case_name=$1 talvane=$2 artifacts=$3
rig_begin faults-test "$artifacts"
export NO_AT_BRIDGE=1

cleanup() {
  local status=$?
  [ -z "$dunst_pid" ] || kill -CONT "$dunst_pid" 2>/dev/null || true
  stop_process "$dunst_pid"
  stop_launched_program "$status"
}
trap cleanup EXIT

report_body() { rig-ctl reports a | sed -n "$1p" | python3 -c 'import json,sys; print(json.dumps(json.loads(sys.stdin.read())["body"]))'; }
wait_report() {  # wait_report COUNT WHAT
  rig-ctl wait-reports "$1" 60 a || fail "$2: $(reports_of a)"
}

# Ends the program and answers its exit status in $exit_status.
wait_exit() {  # wait_exit SECONDS
  exit_status=0
  timeout "$1" tail --pid="$program_pid" -f /dev/null || fail "the program did not end"
  wait "$program_pid" || exit_status=$?
  program_pid=""
}

# The program's web processes (WebKitWebProcess, under the sandbox's bwrap).
web_processes() {
  local pid children=("$program_pid") all=()
  while [ "${#children[@]}" -gt 0 ]; do
    local next=()
    for pid in "${children[@]}"; do
      mapfile -t -O "${#next[@]}" next < <(pgrep -P "$pid" || true)
    done
    all+=("${next[@]}")
    children=("${next[@]}")
  done
  for pid in "${all[@]}"; do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = WebKitWebProces ] && echo "$pid"
  done
  return 0
}

# The profile's data folder: the rig's XDG_DATA_HOME is also the default one.
profile="$HOME/.local/share/net.embersole.mevoke"
store="$profile/cookies.sqlite"

# Puts in the cookie store's place what a case names: each way a store stops serving.
damage_cookie_store() {  # damage_cookie_store FORM
  case "$1" in
    truncated) cookie_database; truncate -s "$(( $(stat -c %s "$store") / 2 ))" "$store" ;;
    random_bytes) head -c 8192 /dev/urandom >"$store" ;;
    damaged_page) cookie_database; dd if=/dev/urandom of="$store" bs=4096 seek=1 count=1 conv=notrunc status=none ;;
    folder) mkdir "$store" ;;
    dangling_link) ln -s "$profile/gone.sqlite" "$store" ;;
    fifo) mkfifo "$store" ;;
    unreadable) cookie_database; chmod 000 "$store" ;;
    *) fail "no form $1" ;;
  esac
}
# A cookie database as the engine keeps it, with some cookies of another site: several pages.
cookie_database() {
  python3 - "$store" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, name TEXT, value TEXT, host TEXT, path TEXT,"
           " expiry INTEGER, lastAccessed INTEGER, isSecure INTEGER, isHttpOnly INTEGER, sameSite INTEGER)")
db.executemany("INSERT INTO moz_cookies (name, value, host, path) VALUES (?, ?, 'elsewhere.example', '/')",
               [("n%d" % i, "v" * 100) for i in range(200)])
db.commit()
PY
}
# What the store moved aside must still be: a folder, a FIFO and a link are renamed, not replaced.
is_moved_form() {  # is_moved_form FORM PATH
  case "$1" in
    folder) [ -d "$2" ] && [ ! -L "$2" ] ;;
    fifo) [ -p "$2" ] ;;
    dangling_link) [ -L "$2" ] && [ "$(readlink "$2")" = "$profile/gone.sqlite" ] ;;
    *) [ -f "$2" ] && [ ! -L "$2" ] ;;
  esac
}
# The program as a user who is not root runs it: file modes bind it (root's two capabilities that
# pass them are gone), so an unreadable store is unreadable to it too.
program_bound_by_file_modes() {
  printf '#!/bin/sh\nexec setpriv --bounding-set=-dac_override,-dac_read_search "%s"\n' "$talvane" >"$work/bound-program"
  chmod +x "$work/bound-program"
  echo "$work/bound-program"
}

# The shared-memory segments the program created (ipcs reads this namespace's /proc).
shm_segments_of() { ipcs -m -p | awk -v pid="$1" '$3 == pid {print $1}'; }
has_shm_segment() { [ -n "$(shm_segments_of "$1")" ]; }
# Those of them that hold one frame of the whole screen (32 bits a pixel): the screen capture's.
capture_segments_of() {
  local width height
  read -r width height < <(screen_size)
  comm -12 <(shm_segments_of "$1" | sort) \
    <(ipcs -m | awk -v bytes=$((width * height * 4)) '$5 == bytes {print $2}' | sort)
}


case "$case_name" in
a_secure_cookie_of_an_official_page_outlives_quit_and_sigterm)
  launch_program "$talvane"
  wait_report 1 "the page did not report its cookies"
  python3 -c 'import json,sys; b=json.loads(sys.argv[1]); assert b["before"]=="" and "signin=kept" in b["after"], b' \
    "$(report_body 1)" || fail "first start: $(report_body 1)"
  quit_from_tray
  wait_exit 15
  [ "$exit_status" -eq 0 ] || fail "Quit exited with $exit_status"
  ls "$XDG_DATA_HOME"/*/cookies.sqlite >/dev/null || fail "no cookie database in the profile: $(ls -R "$XDG_DATA_HOME")"

  launch_program "$talvane"
  wait_report 2 "the page did not report its cookies after Quit"
  python3 -c 'import json,sys; b=json.loads(sys.argv[1]); assert "signin=kept" in b["before"], b' \
    "$(report_body 2)" || fail "after Quit and restart: $(report_body 2)"
  kill -TERM "$program_pid"
  wait_exit 15
  [ "$exit_status" -eq 0 ] || fail "SIGTERM exited with $exit_status"

  launch_program "$talvane"
  wait_report 3 "the page did not report its cookies after SIGTERM"
  python3 -c 'import json,sys; b=json.loads(sys.argv[1]); assert "signin=kept" in b["before"], b' \
    "$(report_body 3)" || fail "after SIGTERM and restart: $(report_body 3)"
  reports_of a >"$artifacts/faults_cookie_reports.jsonl"
  ;;

a_read_only_profile_is_said_once_and_the_program_runs_on)
  # Root writes through file modes: read-only bind mounts of the data and cache folders (this
  # namespace only). Each folder is named once, with what it will not keep.
  for folder in "$XDG_DATA_HOME" "$XDG_CACHE_HOME"; do
    mkdir -p "$folder"
    mount --bind "$folder" "$folder"
    mount -o remount,bind,ro "$folder"
  done
  launch_program "$talvane"
  wait_report 1 "the page did not load with a read-only profile"
  grep "cannot write its" "$work/stderr" >"$artifacts/faults_read_only_stderr.txt" || true
  [ "$(grep -c "^Talvane cannot write its data folder, so the sign-in and site data will not be kept: $XDG_DATA_HOME/net.embersole.mevoke: Read-only file system\$" "$work/stderr")" -eq 1 ] \
    || fail "stderr: $(cat "$work/stderr")"
  [ "$(grep -c "^Talvane cannot write its cache folder, so cached pages and files will not be kept: $XDG_CACHE_HOME/net.embersole.mevoke: Read-only file system\$" "$work/stderr")" -eq 1 ] \
    || fail "stderr: $(cat "$work/stderr")"
  [ "$(grep -c "^Talvane cannot" "$work/stderr")" -eq 2 ] || fail "stderr: $(cat "$work/stderr")"
  kill -0 "$program_pid" || fail "the program ended"
  ;;

a_damaged_cookie_store_*)
  # a_damaged_cookie_store_FORM_is_moved_aside_and_the_next_sign_in_is_kept
  form=${case_name#a_damaged_cookie_store_} form=${form%_is_moved_aside_and_the_next_sign_in_is_kept}
  # A profile as an older program left it, open to everyone.
  mkdir -p "$profile" "$XDG_CACHE_HOME/net.embersole.mevoke"
  chmod 755 "$profile" "$XDG_CACHE_HOME/net.embersole.mevoke"
  damage_cookie_store "$form"
  bound=$(program_bound_by_file_modes)
  launch_program "$bound"
  wait_report 1 "the page did not report its cookies"
  python3 -c 'import json,sys; b=json.loads(sys.argv[1]); assert b["before"]=="" and "signin=kept" in b["after"], b' \
    "$(report_body 1)" || fail "first start: $(report_body 1)"
  cp "$work/stderr" "$artifacts/faults_damaged_store_${form}_stderr.txt"
  moved="^Talvane moved its damaged cookie store aside, so the sign-in must be given again: $store (.*) is now ($store\\.damaged-[0-9]{8}T[0-9]{6}Z)\$"
  [ "$(grep -cE "$moved" "$work/stderr")" -eq 1 ] || fail "the move was not said once: $(cat "$work/stderr")"
  aside=$(grep -E "$moved" "$work/stderr" | sed -E "s|$moved|\\2|")
  is_moved_form "$form" "$aside" || fail "$aside is not the $form that was there: $(ls -la "$profile")"
  [ "$(find "$profile" -maxdepth 1 -name 'cookies.sqlite.damaged-*' | wc -l)" -eq 1 ] || fail "$(ls -la "$profile")"
  [ "$(stat -c %a "$profile")" = 700 ] && [ "$(stat -c %a "$XDG_CACHE_HOME/net.embersole.mevoke")" = 700 ] \
    && [ "$(stat -c %a "$store")" = 600 ] || fail "the profile is not private: $(ls -la "$profile" "$XDG_CACHE_HOME")"
  kill -TERM "$program_pid"
  wait_exit 15
  [ "$exit_status" -eq 0 ] || fail "SIGTERM exited with $exit_status"

  launch_program "$bound"
  wait_report 2 "the page did not report its cookies after the restart"
  python3 -c 'import json,sys; b=json.loads(sys.argv[1]); assert "signin=kept" in b["before"], b' \
    "$(report_body 2)" || fail "after the restart: $(report_body 2)"
  ! grep -q "cookie store" "$work/stderr" || fail "the fresh store was found damaged: $(cat "$work/stderr")"
  ;;

relative_xdg_folders_are_ignored_for_the_defaults_and_said_once)
  # Started from a folder of its own: nothing may appear there, nor beside it.
  mkdir -p "$work/start"
  cd "$work/start"
  export XDG_DATA_HOME=data XDG_CACHE_HOME=./cache XDG_CONFIG_HOME=../config
  launch_program "$talvane"
  unset XDG_DATA_HOME XDG_CACHE_HOME XDG_CONFIG_HOME
  wait_report 1 "the page did not report its cookies"
  [ "$(grep -cF 'Ignoring XDG_DATA_HOME="data", XDG_CACHE_HOME="./cache", XDG_CONFIG_HOME="../config": base directories must be absolute paths, so the default ones are used' "$work/stderr")" -eq 1 ] \
    && [ "$(grep -c XDG_ "$work/stderr")" -eq 1 ] || fail "stderr: $(cat "$work/stderr")"
  [ -z "$(ls -A "$work/start")" ] && [ ! -e "$work/config" ] || fail "folders under the start folder: $(ls -laR "$work")"
  [ -f "$store" ] && [ -d "$HOME/.cache/net.embersole.mevoke" ] || fail "no profile in the default folders: $(ls -laR "$HOME")"
  ;;

killing_the_page_s_web_process_brings_a_page_back_and_ends_the_share)
  launch_program "$talvane"
  wait_report 1 "the page did not report its share"
  wait_until 10 has_shm_segment "$program_pid" || fail "the share holds no shared-memory segment"
  loads=$(rig-ctl requests a /friends)
  mapfile -t victims < <(web_processes)
  [ "${#victims[@]}" -ge 1 ] || fail "no web process found under $program_pid"
  mapfile -t segments < <(capture_segments_of "$program_pid")
  [ "${#segments[@]}" -ge 1 ] || fail "the share holds no screen-sized segment: $(ipcs -m)"
  killed_at=$(date +%s%N)
  kill -KILL "${victims[@]}"
  # The launcher comes back, finds site A and loads the official page again: within 5 s.
  rig-ctl wait-requests a /friends $((loads + 1)) 5 || fail "no page loaded within 5 s: $(rig-ctl requests a)"
  echo "official page requested again $(( ($(date +%s%N) - killed_at) / 1000000 )) ms after the kill"
  # The share ended with the page that owned it: its capture is released (the new page starts a
  # share of its own, with segments of its own).
  share_released() {
    local id
    for id in "${segments[@]}"; do ! ipcs -m | awk '{print $2}' | grep -qx "$id" || return 1; done
  }
  wait_until 5 share_released || fail "the share's segments are still there: $(ipcs -m -p)"
  wait_until 5 bash -c "[ \$(grep -c 'The page.s web process ended' '$work/stderr') -ge 1 ]" \
    || fail "no line on standard error: $(cat "$work/stderr")"
  [ "$(grep -c "The page's web process ended" "$work/stderr")" -eq 1 ] || fail "lines: $(cat "$work/stderr")"
  grep -q "The page's web process ended (.*); loading the launcher page again" "$work/stderr" \
    || fail "the line: $(cat "$work/stderr")"
  grep "The page's web process ended" "$work/stderr" >"$artifacts/faults_page_process_stderr.txt"
  # The new page shares again, through a new web process.
  wait_report 2 "the page loaded again did not share"
  kill -0 "$program_pid" || fail "the program ended"
  ;;

a_page_process_that_keeps_dying_leaves_the_launcher_offline)
  launch_program "$talvane"
  wait_report 1 "the page did not report its share"
  for round in 2 3; do
    loads=$(rig-ctl requests a /friends)
    kill -KILL $(web_processes)
    rig-ctl wait-requests a /friends $((loads + 1)) 10 || fail "death $((round - 1)): no page loaded again"
    wait_report "$round" "death $((round - 1)): the page loaded again did not share"
  done
  loads=$(rig-ctl requests a /friends) probes=$(rig-ctl requests a /login)
  kill -KILL $(web_processes)
  wait_until 5 grep -q "stays offline until the user tries again" "$work/stderr" || fail "stderr: $(cat "$work/stderr")"
  # The launcher's offline state probes nothing and loads nothing until the user tries again.
  went_on() { [ "$(rig-ctl requests a /friends)" -ne "$loads" ] || [ "$(rig-ctl requests a /login)" -ne "$probes" ]; }
  stays_false_for 3 went_on || fail "the launcher went on after the third death: $(rig-ctl requests a)"
  [ "$(rig-ctl requests a /friends)" -eq "$loads" ] && [ "$(rig-ctl requests a /login)" -eq "$probes" ] \
    || fail "the launcher went on after the third death: $(rig-ctl requests a)"
  grep "The page's web process ended" "$work/stderr" >"$artifacts/faults_crash_loop_stderr.txt"
  [ "$(grep -c "The page's web process ended" "$work/stderr")" -eq 3 ] || fail "stderr: $(cat "$work/stderr")"
  kill -0 "$program_pid" || fail "the program ended"
  ;;

a_frozen_notification_server_holds_neither_window_nor_share_and_a_late_click_still_arrives)
  start_dunst
  launch_program "$talvane"
  wait_report 1 "the page did not report its share"
  kill -STOP "$dunst_pid"
  rig-ctl status a 200   # the page's /go: go on
  wait_report 2 "the page did not report the frozen period"
  report_body 2 >"$artifacts/faults_frozen_report.json"
  python3 - "$(report_body 2)" <<'PY' || fail "the frozen period: $(report_body 2)"
import json, sys
report = json.loads(sys.argv[1])
hb, wc = report["heartbeats"], report["windowCommands"]
print("heartbeats: %d, max %.1f ms; window commands: %d, max %.1f ms" % (len(hb), max(hb), len(wc), max(wc)))
# A blocked event loop holds these for seconds (5 s a notification before); 1 s only catches that.
assert max(hb) < 1000 and max(wc) < 1000, report
assert report["step"] == "frozen", report        # no status first: the share went on all through
assert report["videos"] >= 3, report
# The server answered none of the three: each got the sentence after its 5 s.
answers = sorted(report["answers"], key=lambda a: a["i"])
assert [a.get("error") for a in answers] == ["Windows could not show this notification."] * 3, answers
PY
  # The three failures came at once: the first is written, the other two are counted a second later.
  wait_until 5 grep -qx "Could not show 2 more notifications in the last second" "$work/stderr" \
    || fail "stderr: $(cat "$work/stderr")"
  [ "$(grep -c "Could not show a notification: the notification server did not answer within 5000 ms" "$work/stderr")" -eq 1 ] \
    || fail "stderr: $(cat "$work/stderr")"
  kill -CONT "$dunst_pid"
  wait_until 20 displayed_is 3 || fail "dunst shows $(dunstctl count displayed) notifications"
  dunstctl action 0 || fail "dunstctl action failed"
  wait_report 3 "the click on a late notification did not reach the page"
  python3 -c 'import json,sys; b=json.loads(sys.argv[1]); assert b["step"]=="opened" and b["detail"]["href"]=="/friends" and b["detail"]["userId"] in ("40","41","42"), b' \
    "$(report_body 3)" || fail "the click: $(report_body 3)"
  reports_of a >"$artifacts/faults_frozen_reports.jsonl"
  ;;

sigterm_during_a_share_exits_0_after_the_ended_status)
  launch_program "$talvane"
  wait_report 1 "the page did not report its share"
  wait_until 10 has_shm_segment "$program_pid" || fail "the share holds no shared-memory segment"
  pid=$program_pid
  kill -TERM "$program_pid"
  wait_exit 15
  [ "$exit_status" -eq 0 ] || fail "SIGTERM exited with $exit_status"
  reports_of a >"$artifacts/faults_sigterm_reports.jsonl"
  python3 -c 'import json,sys; b=json.loads(sys.argv[1]); assert b=={"step":"status","status":{"kind":"ended","message":"Screen sharing stopped."}}, b' \
    "$(report_body 2)" || fail "the page heard no ended status: $(reports_of a)"
  [ "$(report_count a)" -eq 2 ] || fail "reports: $(reports_of a)"
  ! has_shm_segment "$pid" || fail "shared-memory segments left: $(ipcs -m -p)"
  [ -z "$(grep -v -e '^$' -e 'dbus-daemon' "$work/stderr" || true)" ] || echo "stderr: $(cat "$work/stderr")"
  ;;

a_thousand_notifications_to_a_frozen_server_write_one_line_and_a_count)
  start_dunst
  kill -STOP "$dunst_pid"
  launch_program "$talvane"
  wait_report 1 "the page's notifications were not all answered"
  python3 -c 'import json,sys; b=json.loads(sys.argv[1]); assert b["errors"]==1000 and b["kinds"]==["Windows could not show this notification."], b' \
    "$(report_body 1)" || fail "the answers: $(report_body 1)"
  # Each failed after the server's 5 s, within a few seconds of each other: the first one is a
  # line of its own, the others are counts, which come to 999 once the last second has passed.
  counted() {
    grep -x "Could not show [0-9]* more notifications in the last second" "$work/stderr" | awk '{n += $4} END {print n + 0}'
  }
  counted_all() { [ "$(counted)" -eq 999 ]; }
  wait_until 10 counted_all || fail "counted $(counted): $(head -c 4000 "$work/stderr")"
  cp "$work/stderr" "$artifacts/faults_burst_stderr.txt"
  [ "$(grep -c "^Could not show a notification: " "$work/stderr")" -eq 1 ] \
    && grep -qx "Could not show a notification: the notification server did not answer within 5000 ms" "$work/stderr" \
    || fail "stderr: $(head -c 4000 "$work/stderr")"
  # No other line about notifications: the counts are the rest.
  [ "$(grep -ci notification "$work/stderr")" -eq $((1 + $(grep -c "more notifications in the last second" "$work/stderr"))) ] \
    || fail "stderr: $(head -c 4000 "$work/stderr")"
  ;;

a_page_that_never_yields_is_ended_and_the_launcher_brings_a_page_back)
  launch_program "$talvane"
  wait_report 1 "the page did not load"
  loads=$(rig-ctl requests a /friends)
  # A press in the page starts its endless loop. The engine counts a process as not answering when
  # an input event it sent goes unanswered: the second press makes sure there is one.
  xdotool mousemove --window "$main_window" 200 200 click 1
  wait_report 2 "the page did not start its loop"
  has_step hanging a || fail "reports: $(reports_of a)"
  xdotool mousemove --window "$main_window" 300 300 click 1
  # The engine says so after about 3 s, the program ends the process 20 s later, and the launcher
  # loads the official page again.
  rig-ctl wait-requests a /friends $((loads + 1)) 40 || fail "no page loaded again: $(cat "$work/stderr")"
  wait_report 3 "the page loaded again did not report"
  grep "The page's web process ended" "$work/stderr" >"$artifacts/faults_hang_stderr.txt" || true
  [ "$(grep -c "The page's web process ended" "$work/stderr")" -eq 1 ] || fail "lines: $(cat "$work/stderr")"
  grep -qx "The page's web process ended (it did not answer for 20 seconds); loading the launcher page again" \
    "$work/stderr" || fail "the line: $(cat "$work/stderr")"
  kill -0 "$program_pid" || fail "the program ended"
  ;;

a_signal_during_start_up_exits_0_and_leaves_nothing_behind)
  # The three signals are the program's from the first moment of main: they have handlers
  # (SigCgt bits 1, 2 and 15) before it talks to any server. A signal then, once it is on the
  # session bus, and once its window is up ends it the Quit way.
  signals_caught() {
    local mask
    mask=$(awk '/^SigCgt:/ {print $2}' "/proc/$1/status" 2>/dev/null) && [ -n "$mask" ] &&
      (( (16#$mask & 0x4003) == 0x4003 ))
  }
  has_socket() { ls -l "/proc/$1/fd" 2>/dev/null | grep -q 'socket:'; }
  leftovers() { pgrep -a -f 'WebKit|xdg-dbus-proxy|bwrap' || true; pgrep -a -x talvane || true; }
  nothing_left() { [ -z "$(leftovers)" ]; }
  run=0
  for entry in "start TERM" "start INT" "start HUP" "bus HUP" "window TERM"; do
    read -r phase signal <<<"$entry"
    run=$((run + 1))
    ! bus_has_owner net.embersole.mevoke || fail "run $run: an instance still runs"
    "$talvane" >"$work/stdout" 2>"$work/stderr" &
    program_pid=$!
    deadline=$((SECONDS + 20))
    # A socket seen before the handlers are (in that order) would be a server talked to first.
    while :; do
      socket_before=0
      has_socket "$program_pid" && socket_before=1
      signals_caught "$program_pid" && break
      [ "$socket_before" -eq 0 ] || fail "run $run: it connected to a server before it took the signals"
      kill -0 "$program_pid" 2>/dev/null || fail "run $run: it ended at start: $(cat "$work/stderr")"
      [ "$SECONDS" -lt "$deadline" ] || fail "run $run: the signals were never taken"
    done
    case $phase in
      bus) wait_until 20 bus_has_owner net.embersole.mevoke || fail "run $run: never on the bus" ;;
      window) wait_until 30 has_visible_window "$program_pid" || fail "run $run: no window" ;;
    esac
    kill "-$signal" "$program_pid"
    wait_exit 20
    [ "$exit_status" -eq 0 ] || fail "run $run (SIG$signal at $phase): exit status $exit_status: $(cat "$work/stderr")"
    wait_until 10 nothing_left || fail "run $run (SIG$signal at $phase): left behind: $(leftovers)"
    echo "run $run: SIG$signal at $phase: exit 0"
  done
  ;;

*) fail "no case $case_name" ;;
esac
