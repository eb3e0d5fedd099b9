#!/usr/bin/env bash
# Window sharing with source audio, the real program in the rig: a private PulseAudio server with
# a null sink; a small X window (xmessage) whose process plays a 440 Hz tone through a child, and
# a 1000 Hz tone from a process outside that tree;
# an official page (tests/e2e/audio/pages/site-a/friends) finds that window, shares it at 480p
# with audio, acknowledges the video frames, keeps the audio packets and measures the tone. Run
#   tests/support/rig/run --pages tests/e2e/audio/pages -- tests/support/x11-session -- \
#     audio_test.sh TALVANE_BINARY ARTIFACT_DIR
# shellcheck source-path=SCRIPTDIR source=../../support/e2e.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../support/e2e.sh"

talvane=$1 artifacts=$2
rig_begin audio-test "$artifacts"
export NO_AT_BRIDGE=1
title="Tone source 440 Hz"

need_tools pulseaudio pactl paplay xmessage

# Each started in a process group of its own (stop_groups).
stop_all() {
  local status=$?
  stop_groups
  fail_on_sanitizer_report
  exit "$status"
}
trap stop_all EXIT
trap 'exit 143' TERM INT

# The sound server: its own runtime folder (0700) and home; clients reach it through PULSE_SERVER.
pulse_dir="$work/pulse"
mkdir -p "$pulse_dir/runtime" "$pulse_dir/home"
chmod 700 "$pulse_dir/runtime"
export PULSE_SERVER="unix:$pulse_dir/native"
XDG_RUNTIME_DIR="$pulse_dir/runtime" HOME="$pulse_dir/home" PULSE_RUNTIME_PATH="$pulse_dir/runtime/pulse" \
  setsid pulseaudio --daemonize=no --exit-idle-time=-1 -n --disallow-exit --log-target=stderr --log-level=error \
    -L "module-null-sink rate=48000" \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$pulse_dir/native" \
    >"$work/pulseaudio.log" 2>&1 &
groups+=($!)
wait_until 20 bash -c 'pactl info | grep -q "Server Name"' \
  || { cat "$work/pulseaudio.log" >&2; fail "the sound server did not start"; }

# Sines of 440 Hz (the window's) and 1000 Hz (another program's), 16-bit stereo at 48,000 Hz,
# amplitude 0.3, ten seconds each (played in a loop).
python3 - "$work" <<'PY'
import math, struct, sys, wave
rate, seconds = 48000, 10
for hertz in (440, 1000):
    with wave.open(f"{sys.argv[1]}/tone-{hertz}.wav", "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(rate)
        frames = bytearray()
        for k in range(rate * seconds):
            value = int(0.3 * 32767 * math.sin(2 * math.pi * hertz * k / rate))
            frames += struct.pack("<hh", value, value)
        out.writeframes(bytes(frames))
PY

# Another program's sound, outside the window's process tree: it must not be captured.
setsid bash -c 'while :; do paplay --latency-msec=20 "$1" || exit 1; done' other-player "$work/tone-1000.wav" \
  </dev/null >/dev/null 2>&1 &
groups+=($!)

# The tone window: bash starts the player loop in the background and then becomes xmessage
# (exec keeps the pid), so the window's process is the player's parent.
setsid bash -c '
  tone=$1 title=$2
  ( while :; do paplay --latency-msec=20 "$tone" || exit 1; done ) </dev/null >/dev/null 2>&1 &
  exec xmessage -title "$title" -geometry 360x120 "A window that plays a tone"
' tone-window "$work/tone-440.wav" "$title" >"$work/xmessage.log" 2>&1 &
tone_window_pid=$!
groups+=("$tone_window_pid")
wait_until 20 bash -c "xdotool search --onlyvisible --name '^$title\$'" \
  || { cat "$work/xmessage.log" >&2; fail "the tone window did not appear"; }
# Both tones play: two streams, one of them from under the window's process.
sink_input_pids() { pactl list sink-inputs | sed -n 's/.*application.process.id = "\([0-9]*\)"/\1/p'; }
wait_until 20 bash -c "[ \$(pactl list short sink-inputs | wc -l) -eq 2 ]" \
  || fail "the tones are not playing: $(pactl list sink-inputs)"
# The window's player is the loop subshell's child, and that subshell the window process's child.
one_player_under_window() {
  local under=0 player_pid loop_pid
  for player_pid in $(sink_input_pids); do
    loop_pid=$(ps -o ppid= -p "$player_pid" | tr -d ' ')
    if [ -n "$loop_pid" ] && [ "$(ps -o ppid= -p "$loop_pid" | tr -d ' ')" = "$tone_window_pid" ]; then
      under=$((under + 1))
    fi
  done
  [ "$under" -eq 1 ]
}
wait_until 10 one_player_under_window \
  || fail "expected one player under the window's process $tone_window_pid: $(ps -ef)"

setsid "$talvane" >"$work/stdout" 2>"$work/stderr" &
groups+=($!)
program_pid=${groups[-1]}
wait_until 30 has_visible_window "$program_pid" || { cat "$work/stderr" >&2; fail "no window appeared"; }

rig-ctl wait-reports 1 90 a || { cat "$work/stderr" >&2; fail "the page did not report"; }
report=$(rig-ctl reports a | sed -n 1p)
echo "$report" >"$artifacts/audio_share_report.json"
python3 - "$report" <<'PY' || fail "the page's report: $report"
import json, sys
report = json.loads(sys.argv[1])["body"]
assert report["step"] == "stopped", report
# The window is listed under its title, and at least one video frame of it arrived.
assert report["source"]["name"] == "Tone source 440 Hz", report["source"]
assert report["videos"] >= 1, report["videos"]
# Audio packets came beside the video, each 1 + 8m bytes with m from 1 to 48,000.
assert report["audios"] > 0, report
assert report["badAudioSizes"] == [], report["badAudioSizes"]
assert 9 <= report["minAudioBytes"] <= report["maxAudioBytes"] <= 384001, report
assert report["gotEnough"], report
# The window's tone: about 0.3 at 440 Hz in both channels (median of the 100 ms blocks); next to
# nothing at 1000 Hz, the other program's tone, or at 300 Hz (in the loudest block).
left, right = report["left"], report["right"]
assert left["at440"] > 0.1 and right["at440"] > 0.1, (left, right)
assert left["at1000"] < left["at440"] / 10 and left["at300"] < left["at440"] / 10, left
assert right["at1000"] < right["at440"] / 10, right
assert left["peak"] < 1.0, left
# The page's stop ends the share with one status, and the audio raised no error.
assert report["statuses"] == [{"kind": "ended", "message": "Screen sharing stopped."}], report["statuses"]
PY
echo "audio packets: $(python3 -c 'import json,sys; b=json.loads(sys.argv[1])["body"]; print(b["audios"], b["audioFrames"], b["left"])' "$report")"
