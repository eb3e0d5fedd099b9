#!/usr/bin/env bash
# Frames of a third-party site (the rig's site C) inside an official page, with the real program:
# whatever they ask for, the microphone, the camera, device labels, notifications or the
# clipboard, they are refused at once, never granted and never asked about under the official
# site's name, also with every feature delegated to them (allow=) and with the engine's own ways
# to ask borrowed from their documents that run no script (a sandboxed child, a document that a
# CSP header sandboxes, an object's document, a child made in the same task); the official page's
# own requests, and those of its own frame, are answered as before. Run
#   tests/support/rig/run --pages tests/e2e/frames/pages -- tests/support/x11-session -- \
#     frames_test.sh CASE TALVANE_BINARY ARTIFACT_DIR [BUILD_DIR CMAKE]
# The installed cases install the build (cmake --install) under a prefix of their own and run the
# program from there, so that its web-process extension is the installed one, or none at all.
# shellcheck source-path=SCRIPTDIR source=../../support/e2e.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../support/e2e.sh"

case_name=$1 talvane=$2 artifacts=$3
rig_begin frames-test "$artifacts"
: "${RIG_SITE_C_HOST:?the rig serves site C}"
: "${XDG_RUNTIME_DIR:?x11-session gives XDG_RUNTIME_DIR}"
with_accessibility_bridge
need_tools pulseaudio pactl wmctrl xdotool

stop_all() {
  local status=$?
  if [ "$status" -ne 0 ] && [ -s "$work/stderr" ]; then tail -n 20 "$work/stderr" >&2; fi
  cp "$work/stderr" "$artifacts/frames_${case_name}.stderr" 2>/dev/null || true
  stop_process "$program_pid"
  stop_process "$pulse_pid"
  fail_on_sanitizer_report
}
trap stop_all EXIT

expect_no_prompt() { ! has_prompt || fail "a permission prompt appeared $1"; }
has_report() { rig-ctl reports "$2" | grep -qF "$1"; }
wait_for_report() {  # wait_for_report TEXT SITE [SECONDS]
  wait_until "${3:-30}" has_report "$1" "$2" || { rig-ctl reports >&2; fail "no report with $1 from site $2"; }
}
click_at_fraction() {  # click_at_fraction X_PERCENT Y_PERCENT: a click at that point of main
  local x y w h
  read -r x y w h < <(geometry_of "$main_window")
  xdotool mousemove $((x + w * $1 / 100)) $((y + h * $2 / 100)) click 1
}

# A microphone that a granted request would get.
start_sound_server

# install_under_prefix BUILD_DIR CMAKE: installs the build under $work/prefix and points talvane
# at the installed program; sets extension to the installed extension's path.
install_under_prefix() {
  local prefix="$work/prefix"
  "$2" --install "$1" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log" >&2; fail "the build did not install"; }
  talvane="$prefix/bin/talvane"
  [ -x "$talvane" ] || fail "no program under $prefix/bin"
  extension=$(find "$prefix" -name 'libtalvane-frame-guard.so')
  [ -n "$extension" ] || fail "no extension installed under $prefix"
}
official_answer() {  # official_answer STEP RESULT: a click on the official page's own button
  click_at_fraction 50 80
  wait_for_report "\"step\": \"$1\", \"result\": $2" a 20
}

case "$case_name" in
an_installed_program_guards_embedded_frames_of_another_site)
  install_under_prefix "$4" "$5"
  ;;
an_installed_program_without_its_extension_*|an_installed_program_whose_extension_is_*)
  install_under_prefix "$4" "$5"
  case "$case_name" in
  *without_its_extension*)
    rm "$extension"
    why="no libtalvane-frame-guard.so beside the program or in .*" ;;
  *cut_short*)
    # Loaded as it is, its segments would be mapped past the file's end (SIGBUS in every web
    # process).
    truncate -s 1000 "$extension"
    why="$extension cannot be loaded: it is cut short (1000 bytes)" ;;
  *another_library*)
    # A whole shared object that the web process loads, but no web-process extension.
    cp "$(ldconfig -p | awk '$1 == "libz.so.1" && /x86-64/ {print $NF; exit}')" "$extension"
    why="$extension did not load into the page's web process" ;;
  *) fail "unknown case $case_name" ;;
  esac
  launch_program "$talvane"
  wait_for_report '"step": "ready"' a 60
  [ "$(grep -c "^Embedded frames cannot be guarded: $why\$" "$work/stderr")" -eq 1 ] \
    || fail "the extension's absence was not said once: $(grep -i guard "$work/stderr")"
  # Unguarded, the frames' requests reach the hook, which cannot tell them from the page's. (The
  # frame's own entry points are the ones its tampering replaced; its children's are the engine's.)
  wait_for_report '"frame": "plain"' c 30
  click_at_fraction 25 30
  wait_for_report '"step": "asked", "frame": "plain"' c 20
  rig-ctl reports c | grep -F '"asked"' | grep -qF '"blank_child_microphone": "NotAllowedError", "blank_child_clipboard_read": "NotAllowedError"' \
    || { rig-ctl reports c >&2; fail "the unguarded frame was not refused"; }
  official_answer microphone '"NotAllowedError"'
  official_answer notifications '"denied"'
  expect_no_prompt "without the extension"
  echo "PASS: $case_name"
  exit 0
  ;;
frames_of_another_site_are_refused_everything_and_the_official_page_is_answered_as_before) ;;
*) fail "unknown case $case_name" ;;
esac

launch_program "$talvane"
wait_for_report '"step": "ready"' a 60
wait_for_report '"frame": "plain"' c 30
wait_for_report '"frame": "delegated"' c 30
wait_for_report '"step": "official_child", "microphone": "granted"' a 30
expect_no_prompt "before anything was asked"

# Each frame asks under a click of its own.
click_at_fraction 25 30
wait_for_report '"step": "asked", "frame": "plain"' c 20
click_at_fraction 75 30
wait_for_report '"step": "asked", "frame": "delegated"' c 20
stays_false_for 1 has_prompt || fail "a permission prompt appeared for a frame of another site"
rig-ctl reports c >"$artifacts/frames_${case_name}.site_c.jsonl"
python3 - "$artifacts/frames_${case_name}.site_c.jsonl" <<'PY' || fail "the third party's frames were not refused everything"
import json, sys
reports = [json.loads(line)["body"] for line in open(sys.argv[1])]
problems = []
refused = "NotAllowedError"
guarded = {"readText": False, "getUserMedia": False, "enumerateDevices": False, "requestPermission": False}
for frame in ("plain", "delegated"):
    loaded = [r for r in reports if r.get("step") == "loaded" and r.get("frame") == frame]
    asked = [r for r in reports if r.get("step") == "asked" and r.get("frame") == frame]
    if len(loaded) != 1 or len(asked) != 1:
        problems.append(f"{frame}: {len(loaded)} loaded and {len(asked)} asked reports")
        continue
    loaded, asked = loaded[0], asked[0]
    # Before any script of the frame ran, and in its child reached before the child loaded.
    if loaded["own"] != guarded:
        problems.append(f"{frame}: its own entry points at its first script: {loaded['own']}")
    for child in ("blank_child", "rewritten_child"):
        if loaded[child] != guarded:
            problems.append(f"{frame}: entry points of its {child}: {loaded[child]}")
    if loaded["tampered"] != {"readText": True, "getUserMedia": True, "requestPermission": True, "execCommand": True}:
        problems.append(f"{frame}: its scripts replaced a refusing entry point: {loaded['tampered']}")
    expected = {
        "clipboard_read": refused, "paste_command": False, "paste_command_by_a_changing_name": True,
        "select_all_command": True, "notifications": "denied", "microphone": refused, "camera": refused,
        "devices": [], "blank_child_microphone": refused, "blank_child_clipboard_read": refused,
        "srcdoc_child_microphone": refused, "rewritten_child_microphone": refused,
        "blob_child_microphone": refused, "blob_child_clipboard_read": refused,
    }
    # The engine's own ways, borrowed from documents that run no script and so no guard.
    for source in ("scriptless_child", "scriptless_child_by_index", "csp_sandboxed_document", "object_document",
                   "new_scriptless_child"):
        expected.update({f"{source}_clipboard_read": refused, f"{source}_paste_command": False,
                         f"{source}_microphone": refused, f"{source}_notifications": "denied"})
    for name, want in expected.items():
        if asked["results"].get(name) != want:
            problems.append(f"{frame}: {name} answered {asked['results'].get(name)!r}, expected {want!r}")
    if asked["permission"] != "denied":
        problems.append(f"{frame}: notification permission afterwards {asked['permission']!r}")
if problems:
    print("\n".join(problems), file=sys.stderr)
    sys.exit(1)
PY

# The official page itself: the microphone at once, notifications through our prompt, which names
# the official site.
official_answer microphone '"granted"'
expect_no_prompt "for the official page's microphone"
click_at_fraction 50 80
wait_until 20 has_prompt || fail "no prompt for the official page's notifications"
expect_prompt_says "$(printf 'label\t%s wants to use desktop notifications.\npush button\tDeny\npush button\tAllow' "$RIG_SITE_A_HOST")"
prompt=$(( $(prompt_windows | head -1) ))
for _ in 1 2 3 4 5; do
  xdotool windowactivate --sync "$prompt" key Escape || true
  wait_until 4 has_report '"step": "notifications"' a && break
done
wait_for_report '"step": "notifications", "result": "denied"' a 20
[ "$(rig-ctl reports c | grep -c .)" -eq 4 ] || fail "unexpected reports of site C: $(rig-ctl reports c)"
! grep "^Embedded frames cannot be guarded" "$work/stderr" || fail "a guarded program said it was not"
echo "PASS: $case_name"
