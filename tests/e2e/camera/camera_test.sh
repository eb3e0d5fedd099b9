#!/usr/bin/env bash
# The camera on an official page, with the real program in the rig. The policy leaves the camera
# to our "Permission request" prompt; these cases answer it. Run
#   tests/support/rig/run --pages tests/e2e/camera/pages/CASE -- tests/support/x11-session -- \
#     camera_test.sh CASE TALVANE_BINARY ARTIFACT_DIR
#
# The test camera: a private PipeWire daemon with WirePlumber; a GStreamer pipeline that provides
# a Video/Source node, 640x480 YUY2 at 30 frames a second as webcams give (without a format in its
# caps, the test source's own first choice reaches the engine with none, and the engine cannot
# negotiate it); and camera_portal.py, which answers the desktop portal's camera interface on the
# session bus: WebKitGTK looks for cameras only through that portal, and reaches PipeWire through
# the connection the portal hands over. PipeWire's socket is in a folder of its own that the
# program is not told about, so the portal is its only way to the camera; the PulseAudio
# microphone of the second case stays where the web view looks for it.
#
# WebKitGTK 2.50's way to the camera is fragile (measured on this machine with this program): with
# the devices listed while the page loaded, its web process crashed in 3 of 16 runs before the
# page had the list; with the granted camera played in a <video> element, it crashed in GStreamer's
# video conversion in 2 to 4 of 12 runs, and the first frame shown was sometimes blank. Neither is
# about the prompt: the pages list the devices on a click and do not play the stream, and a granted
# video track is checked by its state and settings.
#
# The prompt's text is read through the accessibility bus (prompt_text.py, which sees the program's
# dialogs; the window manager tells that there is one, and that it is the prompt): GTK's bridge
# stays on.
# shellcheck source-path=SCRIPTDIR source=../../support/e2e.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../support/e2e.sh"

case_name=$1 talvane=$2 artifacts=$3
rig_begin camera-test "$artifacts"
: "${XDG_RUNTIME_DIR:?x11-session gives XDG_RUNTIME_DIR}"
with_accessibility_bridge

need_tools pipewire wireplumber pw-cli gst-launch-1.0 wmctrl xdotool xprop
/usr/bin/python3 -c 'import gi; gi.require_version("Gio", "2.0"); gi.require_version("Atspi", "2.0")' 2>/dev/null \
  || fail "python3-gi or gir1.2-atspi-2.0 is not installed (scripts/setup-deps)"
gst-inspect-1.0 pipewiresink >/dev/null 2>&1 || fail "gstreamer1.0-pipewire is not installed (scripts/setup-deps)"

camera_name="Talvane test camera"
camera_node=talvane_test_camera

# Each helper runs in a process group of its own (stop_groups).
stop_all() {
  local status=$?
  stop_process "$program_pid"
  cp "$work/stderr" "$artifacts/camera_${case_name}.stderr" 2>/dev/null || true
  stop_groups
  for log in pipewire.log wireplumber.log camera.log portal.log portal-calls.txt pulseaudio.log; do
    cp "$work/$log" "$artifacts/camera_${case_name}.$log" 2>/dev/null || true
  done
  fail_on_sanitizer_report
  exit "$status"
}
trap stop_all EXIT
trap 'exit 143' TERM INT

pipewire_dir="$work/pipewire"
mkdir -p "$pipewire_dir"
chmod 700 "$pipewire_dir"
pw_lists() {  # pw_lists TYPE TEXT: an object of that type has a property line with TEXT
  PIPEWIRE_RUNTIME_DIR="$pipewire_dir" pw-cli ls "$1" 2>/dev/null | grep -qF "$2"
}

start_camera() {
  PIPEWIRE_RUNTIME_DIR="$pipewire_dir" setsid pipewire >"$work/pipewire.log" 2>&1 &
  groups+=($!)
  wait_until 20 env PIPEWIRE_RUNTIME_DIR="$pipewire_dir" pw-cli info 0 || { cat "$work/pipewire.log" >&2; fail "PipeWire did not start"; }
  # WirePlumber links the engine's stream to the camera; its default metadata says it is running.
  PIPEWIRE_RUNTIME_DIR="$pipewire_dir" setsid wireplumber >"$work/wireplumber.log" 2>&1 &
  groups+=($!)
  wait_until 20 pw_lists Metadata 'metadata.name = "default"' \
    || { cat "$work/wireplumber.log" >&2; fail "WirePlumber did not start"; }
  PIPEWIRE_RUNTIME_DIR="$pipewire_dir" setsid gst-launch-1.0 -q videotestsrc is-live=true \
    ! video/x-raw,format=YUY2,width=640,height=480,framerate=30/1 \
    ! pipewiresink mode=provide client-name=talvane-test-camera \
      "stream-properties=\"props,media.class=Video/Source,media.role=Camera,node.name=$camera_node,node.description=\\\"$camera_name\\\"\"" \
    >"$work/camera.log" 2>&1 &
  groups+=($!)
  wait_until 20 pw_lists Node "node.name = \"$camera_node\"" \
    || { cat "$work/camera.log" >&2; fail "the camera's node did not appear"; }
  ! bus_has_owner org.freedesktop.portal.Desktop || fail "a desktop portal is already on the session bus"
  # Ahead of the other processes of the session when the machine is busy: see camera_portal.py.
  setsid nice -n -10 /usr/bin/python3 "$here/camera_portal.py" "$pipewire_dir/pipewire-0" "$work/portal-calls.txt" \
    >"$work/portal.log" 2>&1 &
  groups+=($!)
  wait_until 20 bus_has_owner org.freedesktop.portal.Desktop \
    || { cat "$work/portal.log" >&2; fail "the camera portal did not start"; }
}

# A microphone as the policy test has it: a PulseAudio null source, its socket where the web view's
# sandbox lets it through ($XDG_RUNTIME_DIR/pulse/native).
start_microphone() {
  command -v pulseaudio >/dev/null || fail "pulseaudio is not installed (scripts/setup-deps)"
  setsid pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n \
    --load=module-native-protocol-unix --load="module-null-source source_name=test_microphone" \
    --load="module-null-sink sink_name=test_speaker" >"$work/pulseaudio.log" 2>&1 &
  groups+=($!)
  wait_until 20 pactl info || { cat "$work/pulseaudio.log" >&2; fail "the sound server did not start"; }
}

wait_for_step() { wait_until "${2:-30}" has_step "$1" a || { rig-ctl reports >&2; cat "$work/stderr" >&2; fail "no report of step $1"; }; }
click_window() { xdotool mousemove --window "$main_window" 200 200 click 1; }

# Starts the program and has the page list its devices (on a click). WebKitGTK 2.50's first look for
# cameras through PipeWire sometimes never answers (its web process stalls before the page has the
# list; measured here in about one run of five with a microphone and the camera, never with the
# prompt up). And when the portal's answer to IsCameraPresent comes later than the engine waits
# (10 ms; seen in a full parallel run, and every time with the stand-in made to answer in 50 ms),
# the list has no camera, and that program finds none for the rest of its life, though the portal
# hands over the camera on the next request. Either start is abandoned and the program started
# again, three times at most. Every other check keeps its own single chance.
launch_and_list_devices() {
  local attempt
  for attempt in 1 2 3; do
    launch_program "$talvane"
    wait_for_step ready 60
    click_window
    if ! wait_until 15 has_step devices a; then
      echo "attempt $attempt: the web view did not list its devices (web processes: $(pgrep -c WebKitWebProcess || true)); starting again" >&2
    elif ! reports_of a | grep -F '"step": "devices"' | grep -qF '"kind": "videoinput"'; then
      echo "attempt $attempt: the web view listed no camera ($(reports_of a | grep -F '"step": "devices"')); starting again" >&2
    else
      return 0
    fi
    stop_process "$program_pid"
    program_pid=""
    rig-ctl reset >/dev/null
  done
  rig-ctl reports >&2
  cat "$work/stderr" >&2
  fail "no report of step devices in three starts"
}

no_prompt() { [ -z "$(prompt_windows)" ]; }

# wait_for_prompt SUBJECT: our prompt is up, alone, in front of the main window, and it says that
# site A wants to use SUBJECT, with Deny and Allow; sets prompt.
wait_for_prompt() {
  local subject=$1
  wait_until 20 has_prompt || { rig-ctl reports a >&2; cat "$work/stderr" >&2; fail "no permission prompt appeared (asking about $subject)"; }
  [ "$(prompt_windows | grep -c .)" -eq 1 ] || fail "more than one prompt: $(wmctrl -lp)"
  prompt=$(( $(prompt_windows) ))
  xprop -id "$prompt" WM_TRANSIENT_FOR | grep -qi "$(printf '0x%x' "$main_window")\$" \
    || fail "the prompt is not transient for the main window: $(xprop -id "$prompt" WM_TRANSIENT_FOR)"
  expect_prompt_says "$(printf 'label\t%s wants to use %s.\npush button\tDeny\npush button\tAllow' "$RIG_SITE_A_HOST" "$subject")"
}

# answer_prompt KEY STEP: answers through the button's mnemonic (alt+d Deny, alt+a Allow) and waits
# for the page's report of STEP. (The key goes to the focused window: pressed again until the
# prompt has taken it and gone.)
answer_prompt() {
  local key=$1 step=$2
  has_step "$step" a && fail "the page had an answer to $step before the prompt was answered"
  for _ in 1 2 3 4 5; do
    xdotool windowactivate --sync "$prompt" key "$key" || true
    wait_until 4 has_step "$step" a && break
  done
  wait_for_step "$step" 30
  wait_until 10 no_prompt || fail "the prompt stayed open"
}

# check_reports PYTHON: the reports of site A, as {step: body}, are checked by the given Python
# (which appends to `problems`); they are kept in the artifacts.
check_reports() {
  rig-ctl reports a >"$artifacts/camera_${case_name}.jsonl"
  /usr/bin/python3 - "$artifacts/camera_${case_name}.jsonl" "$camera_name" <<PY
import json, sys
path, camera = sys.argv[1], sys.argv[2]
bodies = [json.loads(line)["body"] for line in open(path)]
steps = {}
problems = []
for body in bodies:
    if body.get("step") in steps:
        problems.append(f"step {body.get('step')} reported twice")
    steps[body.get("step")] = body
def live_video(step):
    body = steps.get(step, {})
    if body.get("result") != "granted":
        problems.append(f"{step}: {body}")
        return
    video = [t for t in body["tracks"] if t["kind"] == "video"]
    if video != [{"kind": "video", "label": camera, "state": "live", "muted": False}]:
        problems.append(f"{step}: video tracks {video}")
    if (body.get("width"), body.get("height"), body.get("frameRate")) != (640, 480, 30):
        problems.append(f"{step}: video of {body.get('width')}x{body.get('height')} at {body.get('frameRate')}")
$1
if problems:
    print("\n".join(problems), file=sys.stderr)
    sys.exit(1)
PY
}

# The portal was asked, and only through its camera interface's calls.
check_portal_calls() {
  grep -q '^AccessCamera ' "$work/portal-calls.txt" && grep -q '^OpenPipeWireRemote ' "$work/portal-calls.txt" \
    || fail "the engine did not go through the camera portal: $(cat "$work/portal-calls.txt" 2>/dev/null)"
}

case "$case_name" in
an_official_page_asking_for_the_camera_is_refused_it_on_deny_and_gets_a_live_camera_on_allow)
  start_camera
  launch_and_list_devices
  no_prompt || fail "a prompt appeared before the page asked"
  # Denied first: the page's promise rejects with NotAllowedError.
  click_window
  wait_for_prompt "your camera"
  answer_prompt alt+d first_camera
  # A refusal is not remembered: the next request asks again, and Allow gives the camera.
  click_window
  wait_for_prompt "your camera"
  answer_prompt alt+a second_camera
  check_reports '
if steps.get("devices") != {"step": "devices", "devices": [{"kind": "videoinput", "label": ""}]}:
    problems.append("devices before any answer: %r" % (steps.get("devices"),))
if steps.get("first_camera") != {"step": "first_camera", "result": "NotAllowedError"}:
    problems.append("first_camera: %r" % (steps.get("first_camera"),))
live_video("second_camera")
if len(bodies) != 4:
    problems.append(f"{len(bodies)} reports")
'
  check_portal_calls
  ;;
an_official_page_asking_for_the_microphone_and_the_camera_together_is_asked_about_both)
  start_microphone
  start_camera
  launch_and_list_devices
  # The microphone alone is granted without a prompt, camera or not.
  click_window
  wait_for_step microphone 30
  no_prompt || fail "the microphone alone raised a prompt"
  # Both together take the stricter answer: the prompt, which names both; Deny refuses both.
  click_window
  wait_for_prompt "your microphone and camera"
  answer_prompt alt+d first_both
  click_window
  wait_for_prompt "your microphone and camera"
  answer_prompt alt+a second_both
  check_reports '
devices = steps.get("devices", {}).get("devices") or []
if sorted((d["kind"], d["label"]) for d in devices) != [("audioinput", ""), ("videoinput", "")]:
    problems.append("devices before any answer: %r" % (steps.get("devices"),))
microphone = steps.get("microphone", {})
if microphone.get("result") != "granted" or [(t["kind"], t["state"]) for t in microphone["tracks"]] != [("audio", "live")]:
    problems.append(f"microphone: {microphone}")
if steps.get("first_both") != {"step": "first_both", "result": "NotAllowedError"}:
    problems.append("first_both: %r" % (steps.get("first_both"),))
live_video("second_both")
both = steps.get("second_both", {}).get("tracks") or []
if sorted((t["kind"], t["state"]) for t in both) != [("audio", "live"), ("video", "live")]:
    problems.append(f"second_both: tracks {both}")
if len(bodies) != 5:
    problems.append(f"{len(bodies)} reports")
'
  check_portal_calls
  ;;
*) fail "unknown case $case_name" ;;
esac
echo "PASS: $case_name"
