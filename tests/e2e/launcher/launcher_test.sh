#!/usr/bin/env bash
# The launcher page of the real program in the rig: which site it opens, its offline state and
# retry, seen from outside through the sites' request counts, the pages' reports, X11 and
# screenshots of the window. Run
#   tests/support/rig/run --pages tests/e2e/launcher/pages/SET -- tests/support/x11-session -- \
#     launcher_test.sh CASE TALVANE_BINARY ARTIFACT_DIR
# shellcheck source-path=SCRIPTDIR source=../../support/e2e.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../support/e2e.sh"

case_name=$1 talvane=$2 artifacts=$3
work="${X11_SESSION_DIR:?run inside tests/support/x11-session}/launcher-test"
mkdir -p "$work" "$artifacts"
rm -f "$artifacts/launcher_${case_name}_failed.png"  # a picture from an earlier failed run
: "${RIG_CONTROL:?run inside tests/support/rig/run}"
export NO_AT_BRIDGE=1

# The launcher's states by their colours (style.css), below the logo (which has the button's
# colour too): the accent segment and dot while connecting, green when ready, the amber dot and
# the retry button when offline.
readonly ACCENT="#9581EC" GREEN="#79C8A7" AMBER="#E0AC68" BUTTON="#7563D3"
readonly BELOW_LOGO="1280x510+0+340"
shot() { import -silent -window "$main_window" "$1" 2>/dev/null; }
pixels_of() {  # pixels_of PNG COLOUR: how many pixels below the logo have exactly that colour
  convert "$1" -crop "$BELOW_LOGO" +repage -fill black +opaque "$2" -fill white -opaque "$2" \
    -format '%[fx:int(mean*w*h+0.5)]' info:
}
has_colour() { [ "$(pixels_of "$1" "$2")" -gt 0 ]; }
# shows_state STATE PNG: the screenshot PNG (taken now) shows the launcher in STATE.
shows_state() {
  shot "$2" || return 1
  case "$1" in
    # More accent pixels than the 6 x 6 dot has: the sliding segment is in the picture too.
    connecting) [ "$(pixels_of "$2" "$ACCENT")" -gt 40 ] && ! has_colour "$2" "$BUTTON" && ! has_colour "$2" "$AMBER" ;;
    ready) has_colour "$2" "$GREEN" && ! has_colour "$2" "$ACCENT" && ! has_colour "$2" "$BUTTON" ;;
    offline) has_colour "$2" "$AMBER" && has_colour "$2" "$BUTTON" && ! has_colour "$2" "$ACCENT" ;;
  esac
}
expect_state() {  # expect_state STATE [ARTIFACT_NAME]
  local png="$work/state.png"
  wait_until 40 shows_state "$1" "$png" || { cp "$png" "$artifacts/launcher_${case_name}_failed.png" 2>/dev/null || true; fail "the launcher never showed the $1 state"; }
  if [ -n "${2:-}" ]; then cp "$png" "$artifacts/$2"; fi
}

count() { rig-ctl requests "$1" "$2"; }
expect_count() {  # expect_count SITE PATH COUNT
  local n
  n=$(count "$1" "$2")
  [ "$n" -eq "$3" ] || fail "site $1 counted $n requests of $2, not $3"
}
# Presses Return in the window: it reaches the retry button only if that has the keyboard focus
# and is enabled.
press_return() {
  xdotool windowactivate --sync "$main_window" >/dev/null 2>&1 || true
  xdotool key Return
}
# The paths a site was asked for, besides the rig's own: the launcher asks only for /login.
paths_of() { rig-ctl requests "$1" | python3 -c 'import json,sys; print(" ".join(sorted(p for p in json.load(sys.stdin) if not p.startswith("/__rig/"))))'; }

case "$case_name" in
with_site_a_down_and_site_b_answering_404_the_window_ends_on_site_b_and_going_back_stays_there)
  rig-ctl down a
  start_program
  rig-ctl wait-reports 2 40 b || { reports_of b >&2; fail "site B's /friends did not report twice"; }
  python3 - "$(reports_of b)" "$RIG_SITE_B" <<'EOF' || fail "site B's reports: $(reports_of b)"
import json, sys
reports = [json.loads(line)["body"] for line in sys.argv[1].splitlines()]
loaded, after = reports
assert loaded["origin"] == sys.argv[2] and loaded["step"] == "loaded" and loaded["search"] == "", loaded
# The launcher was replaced: one entry of history, and going back left the same document in place.
assert loaded["historyLength"] == 1, loaded
assert after["step"] == "after-back" and after["doc"] == loaded["doc"], (loaded, after)
EOF
  expect_count b /login 1
  expect_count b /friends 1
  [ "$(paths_of b)" = "/friends /login" ] || fail "site B was asked for: $(paths_of b)"
  [ -z "$(reports_of a)" ] || fail "site A reported: $(reports_of a)"
  ;;

a_site_a_that_answers_after_12_seconds_gives_way_to_site_b)
  rig-ctl slow a 12
  start_program
  rig-ctl wait-requests a /login 1 30 || fail "site A was not probed"
  rig-ctl wait-reports 1 40 b || fail "site B's /friends was not opened"
  # Site A's late answer changes nothing: the window stays on site B, until well after it went out.
  went_on() { [ "$(count a /login)" -ne 1 ] || [ "$(count a /friends)" -ne 0 ] || [ "$(count b /login)" -ne 1 ] \
    || [ "$(count b /friends)" -ne 1 ] || [ -n "$(reports_of a)" ]; }
  stays_false_for 4 went_on || fail "the window left site B: $(rig-ctl requests a) $(rig-ctl requests b)"
  expect_count a /login 1
  expect_count a /friends 0
  expect_count b /login 1
  expect_count b /friends 1
  [ -z "$(reports_of a)" ] || fail "site A reported: $(reports_of a)"
  ;;

with_both_sites_down_the_launcher_offers_a_focused_retry_that_reaches_site_a_once_it_is_back)
  rig-ctl down a
  rig-ctl down b
  start_program
  expect_state offline
  rig-ctl up a
  press_return
  rig-ctl wait-reports 1 30 a || fail "the retry did not open site A's /friends"
  expect_count a /login 1
  expect_count a /friends 1
  python3 -c 'import json,sys; b=json.loads(sys.argv[1].splitlines()[0])["body"]; assert b["origin"]==sys.argv[2] and b["step"]=="loaded", b' \
    "$(reports_of a)" "$RIG_SITE_A" || fail "site A's report: $(reports_of a)"
  ;;

connection_recovery_shows_the_offline_state_at_once_without_probing)
  start_program
  rig-ctl wait-reports 2 40 a || fail "site A's /friends did not report"
  # Site A goes down; its page's next navigation fails and the program brings the launcher
  # back with ?offline=1. Site B is up: a probe would have opened it.
  rig-ctl down a
  expect_state offline
  went_on() { [ "$(count b /login)" -ne 0 ] || [ "$(count a /login)" -ne 1 ] || [ -n "$(reports_of b)" ]; }
  stays_false_for 3 went_on || fail "the offline state probed or opened a site: $(rig-ctl requests a) $(rig-ctl requests b)"
  expect_count b /login 0
  expect_count a /login 1
  [ -z "$(reports_of b)" ] || fail "site B was opened: $(reports_of b)"
  shows_state offline "$work/state.png" || fail "the offline state did not last"
  rig-ctl up a
  press_return
  rig-ctl wait-requests a /login 2 20 || fail "the retry did not probe site A"
  rig-ctl wait-reports 3 30 a || fail "the retry did not open site A's /friends"
  expect_count b /login 0
  ;;

the_offline_query_with_or_without_a_value_shows_the_offline_state_and_sends_no_request)
  # Site A's /friends sends the window to index.html?offline=1, and on its second visit to
  # index.html?offline; both sites stay up all the time.
  start_program
  for round in 1 2; do
    rig-ctl wait-reports "$round" 40 a || fail "round $round: site A's /friends did not report"
    expect_state offline
    went_on() { [ "$(count a /login)" -ne "$round" ] || [ "$(count b /login)" -ne 0 ]; }
    stays_false_for 2 went_on || fail "round $round: the offline state probed a site: $(rig-ctl requests a) $(rig-ctl requests b)"
    expect_count a /login "$round"
    expect_count b /login 0
    shows_state offline "$work/state.png" || fail "round $round: the offline state did not last"
    press_return
    rig-ctl wait-requests a /login $((round + 1)) 20 || fail "round $round: the retry did not probe site A"
  done
  rig-ctl wait-reports 3 40 a || fail "site A's /friends was not opened a third time"
  python3 - "$(reports_of a)" <<'EOF' || fail "site A's reports: $(reports_of a)"
import json, sys
reports = [json.loads(line)["body"] for line in sys.argv[1].splitlines()]
assert [r["next"] for r in reports] == ["talvane://localhost/index.html?offline=1",
                                        "talvane://localhost/index.html?offline", None], reports
EOF
  expect_count b /login 0
  ;;

a_retry_while_connecting_starts_no_second_probe)
  rig-ctl down a
  rig-ctl down b
  start_program
  expect_state offline
  # Where the retry button is (the only pixels of its colour below the logo), before it hides.
  read -r bw bh bx by < <(convert "$work/state.png" -crop "$BELOW_LOGO" -fill black +opaque "$BUTTON" \
    -fill white -opaque "$BUTTON" -trim -format '%w %h %X %Y\n' info: | tr -d '+')
  # Site A listens but holds every answer: the retry's probe of site A stays open.
  rig-ctl slow a 600
  press_return
  rig-ctl wait-requests a /login 1 20 || fail "the retry did not probe site A"
  expect_state connecting
  # While that probe runs: a click where the button was, Return, and another click.
  echo "retry button at ${bx},${by} (${bw}x${bh})"
  xdotool mousemove --window "$main_window" $((bx + bw / 2)) $((by + bh / 2)) click 1
  press_return
  xdotool click 1
  probed_again() { [ "$(count a /login)" -ne 1 ]; }
  stays_false_for 3 probed_again || fail "a second probe of site A: $(count a /login)"
  expect_count a /login 1
  rig-ctl up a
  rig-ctl wait-reports 1 30 a || fail "site A's /friends was not opened"
  expect_count a /login 1
  ;;

the_connecting_ready_and_offline_states_are_captured_at_1280x850)
  # Connecting: site A holds its answer to the probe. Ready: site A then answers 204 to
  # everything; the probe counts as answered and the navigation to /friends is interrupted (a
  # 204 has no document), so the launcher stays in view in that state (while a navigation is
  # under way, WebKit keeps showing the page as it was painted before). Offline: a new start
  # with both sites down.
  rig-ctl slow a 600
  start_program
  read -r _ _ width height < <(geometry_of "$main_window")
  [ "$width" -eq 1280 ] && [ "$height" -eq 850 ] || fail "window size ${width}x${height}"
  rig-ctl wait-requests a /login 1 20 || fail "site A was not probed"
  expect_state connecting launcher_connecting.png
  rig-ctl status a 204
  rig-ctl wait-requests a /friends 1 20 || fail "site A's /friends was not requested"
  expect_state ready launcher_ready.png
  stop_process "$program_pid"
  program_pid=""
  rig-ctl down a
  rig-ctl down b
  start_program
  expect_state offline launcher_offline.png
  ;;

the_launcher_page_drives_the_window_through_its_window_controls)
  # The launcher page (talvane://localhost) with both sites down stays in view; the window-controls
  # script draws its buttons at the top right (36 x 30 each, 4 apart, 12 from the edges) and calls
  # the window commands through the page interface, from the launcher's own origin.
  rig-ctl down a
  rig-ctl down b
  start_program
  expect_state offline
  click_control() {  # click_control N: the Nth button from the right (1 close, 2 maximize, 3 minimize)
    local width
    read -r _ _ width _ < <(geometry_of "$main_window")
    xdotool mousemove --window "$main_window" $((width - 12 - 18 - 40 * ($1 - 1))) 27 click 1
  }
  is_maximized() { xprop -id "$main_window" _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_HORZ; }
  click_control 2
  wait_until 10 is_maximized || fail "maximize did not maximize the window"
  expect_state offline
  click_control 2
  wait_until 10 bash -c "! xprop -id $main_window _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_HORZ" \
    || fail "the second click did not restore the window"
  # Dragging the strip along the top edge moves the window (start_dragging).
  read -r x0 y0 _ _ < <(geometry_of "$main_window")
  xdotool mousemove --window "$main_window" 400 14 mousedown 1
  # Paced, not waiting: a drag is a run of motions over time, each seen by the window manager.
  for step in 1 2 3 4 5 6 7 8 9 10; do xdotool mousemove_relative -- 10 5; sleep 0.05; done
  xdotool mouseup 1
  moved() { read -r x y _ _ < <(geometry_of "$main_window"); [ "$x" -ne "$x0" ] || [ "$y" -ne "$y0" ]; }
  wait_until 10 moved || fail "dragging the top strip did not move the window"
  click_control 3
  wait_until 10 is_iconic "$main_window" || fail "minimize did not minimize the window"
  # A second launch brings the window back; close then hides it to the tray.
  timeout 15 "$talvane" >"$work/second.out" 2>&1 || fail "second launch: $(cat "$work/second.out")"
  wait_until 10 is_viewable "$main_window" || fail "the window did not come back"
  wait_until 10 bash -c "! xprop -id $main_window WM_STATE | grep -q Iconic" || fail "the window stayed iconic"
  # The close button lights up under the pointer (its red tint, measured against the page beside
  # the bar), and a click on it hides the window to the tray.
  close_x() { local width; read -r _ _ width _ < <(geometry_of "$main_window"); echo $((width - 30)); }
  red_at() { import -silent -window "$main_window" -crop "1x1+$1+$2" -format '%[fx:int(255*r)]' info: 2>/dev/null; }
  close_lit() { local x; x=$(close_x); [ $(($(red_at "$x" 15) - $(red_at "$x" 50))) -gt 15 ]; }
  xdotool mousemove --window "$main_window" "$(close_x)" 27
  wait_until 10 close_lit || fail "the close button does not light up under the pointer"
  # A click that reaches the page before it has laid itself out again is lost: it is sent again.
  for _ in 1 2 3 4 5; do
    xdotool click 1
    wait_until 3 is_unmapped "$main_window" && break
  done
  wait_until 10 is_unmapped "$main_window" || fail "close did not hide the window"
  kill -0 "$program_pid" || fail "the program ended on close"
  # Brought back with the pointer elsewhere, the close button is not lit.
  xdotool mousemove 0 0
  timeout 15 "$talvane" >"$work/third.out" 2>&1 || fail "third launch: $(cat "$work/third.out")"
  wait_until 10 is_viewable "$main_window" || fail "the window did not come back from the tray"
  wait_until 10 has_painted "$main_window" || fail "the window came back blank"
  stays_false_for 3 close_lit || fail "the close button came back lit with the pointer away from it"
  ;;

*)
  fail "unknown case $case_name"
  ;;
esac
echo "PASS: $case_name"
