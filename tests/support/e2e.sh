# The start that every end-to-end script shares. Source it first, from the script's own folder:
#   source "$(dirname "${BASH_SOURCE[0]}")/../../support/e2e.sh"
# It turns on strict mode, brings the X11 and D-Bus helpers of x11-probe.sh, sets `here` to the
# script's folder and gives what the scripts have in common: their work folder inside
# tests/support/x11-session and the rig, the tools they need, the program they start and stop,
# the helpers they start in process groups, the rig's reports, the notification server and the
# sound server. Every wait is bounded.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[1]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=x11-probe.sh
source "$(dirname "${BASH_SOURCE[0]}")/x11-probe.sh"
e2e_support=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

program_pid=""

# e2e_begin NAME [DIR...]: the test's work folder, $work (NAME inside the x11-session's folder),
# made with the folders DIR...; the launched program is stopped on exit (stop_launched_program: a
# script that starts more sets an EXIT trap of its own). Fails outside tests/support/x11-session.
e2e_begin() {
  work="${X11_SESSION_DIR:?run inside tests/support/x11-session}/$1"
  shift
  mkdir -p "$work" "$@"
  trap stop_launched_program EXIT
  start_watchdog
  report_failed_steps
}

# A command that fails outside any check ends the script (set -e) without a word of its own: it
# names itself, its status and the steps before it on standard error. Inside command
# substitutions and subshells it stays silent; the command of the script that used them speaks.
report_failed_steps() {
  set -o errtrace
  trap 'report_failed_step $? "$BASH_COMMAND"' ERR
}
failed_step_reported=""
report_failed_step() {
  # Only the first: set -e ends the script there, and what fails after it is the exit path's.
  [ "$BASH_SUBSHELL" -eq 0 ] && [ -z "$failed_step_reported" ] || return 0
  failed_step_reported=1
  {
    echo "e2e: \`$2\` failed with status $1; the last steps:"
    tail -n 15 "$work/trace"
  } >&2
}

# Every command the script runs goes to $work/trace. Should the script still be running after
# E2E_WATCHDOG seconds (100 unless set), the last of them and the processes of the machine (kernel
# threads aside) go to standard error, so that a test CTest ends on its timeout still shows where it
# stood. It stops nothing, and it ends itself within a fifth of a second of the script.
start_watchdog() {
  local limit=${E2E_WATCHDOG:-100} script=$$
  exec {trace_fd}>"$work/trace"
  BASH_XTRACEFD=$trace_fd
  PS4='+ ${SECONDS}s ${BASH_SOURCE[0]##*/}:${LINENO}: '
  set -x
  (
    set +x
    exec {trace_fd}>&-
    deadline=$((SECONDS + limit))
    while kill -0 "$script" 2>/dev/null; do
      if [ "$SECONDS" -ge "$deadline" ]; then
        {
          echo "e2e: still running after $limit s; its last steps:"
          tail -n 40 "$work/trace"
          echo "e2e: processes:"
          ps -N --ppid 2 -p 2 -o pid,ppid,stat,etime,args --forest
        } >&2
        exit 0
      fi
      sleep 0.2
    done
  ) &
}

# rig_begin NAME [DIR...]: e2e_begin inside the rig; fails outside tests/support/rig/run.
rig_begin() {
  e2e_begin "$@"
  : "${RIG_CONTROL:?run inside tests/support/rig/run}"
}

# need_tools TOOL...: fails unless every TOOL is a command here.
need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/packages.txt)"
  done
}

# start_program: the program under test ($talvane), its output in $work; sets program_pid and
# main_window. A script whose program starts otherwise defines its own.
start_program() { launch_program "$talvane"; }

# Helpers started in a session of their own (setsid execs in place: the pid is the group's), so
# that ending the group ends whatever it started: `setsid COMMAND & groups+=($!)`. stop_groups
# ends them, the last started first.
groups=()
stop_groups() {
  local i group
  for (( i=${#groups[@]}-1; i>=0; i-- )); do
    group=${groups[$i]}
    kill -TERM -- "-$group" 2>/dev/null || true
    wait_until 10 bash -c "! kill -0 -- -$group" || kill -KILL -- "-$group" 2>/dev/null || true
  done
}

# The rig's reports: those of site SITE (a, b or c), or of every site without one.
reports_of() { rig-ctl reports "${1:-}"; }
report_count() { reports_of "${1:-}" | grep -c . || true; }
# has_step STEP [SITE]: a report with that step arrived (from SITE, or from any site).
has_step() { reports_of "${2:-}" | grep -qF "\"step\": \"$1\""; }

# The session's notification server. start_notification_server NAME COMMAND... starts it, its
# output in $work/NAME.log, and waits until it owns the name; sets notification_server_pid (stop it
# with stop_process). It runs in a session of its own: a test that freezes it (SIGSTOP) would
# otherwise leave a stopped process in the process group of the test run, and when that group is
# orphaned the kernel ends it with a hang-up (SIGHUP, then SIGCONT; seen once, under a test run
# started from a shell that had already ended).
notification_server_pid=""
bus_has_owner() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" | grep -q true
}
notification_server_runs() { bus_has_owner org.freedesktop.Notifications; }
start_notification_server() {
  local name=$1; shift
  setsid "$@" >"$work/$name.log" 2>&1 &
  notification_server_pid=$!
  wait_until 20 notification_server_runs || { cat "$work/$name.log" >&2; fail "$name did not start"; }
}

# Debian's dunst with the tests' configuration; sets dunst_pid too.
dunst_pid=""
start_dunst() {
  start_notification_server dunst dunst -config "$e2e_support/../notifications/fdo/dunstrc"
  dunst_pid=$notification_server_pid
}
displayed_is() { [ "$(dunstctl count displayed)" = "$1" ]; }

# GNOME's notification-daemon, as Debian installs it.
start_notification_daemon() {
  start_notification_server notification-daemon /usr/lib/notification-daemon/notification-daemon
}

# xfce4-notifyd (found through its bus activation file, whose path names the architecture) with
# the tests' settings: its xfconf channel goes into XDG_CONFIG_HOME, where the xfconf daemon that
# the bus starts for it reads it. It runs with the accessibility bridge, so that its buttons can
# be found (button_centre).
start_xfce4_notifyd() {
  local channels="${XDG_CONFIG_HOME:?run inside tests/support/rig/run}/xfce4/xfconf/xfce-perchannel-xml" binary
  mkdir -p "$channels"
  cp "$e2e_support/../notifications/fdo/xfce4-notifyd.xml" "$channels/"
  binary=$(sed -n 's/^Exec=//p' /usr/share/dbus-1/services/org.xfce.xfce4-notifyd.Notifications.service)
  start_notification_server xfce4-notifyd env -u NO_AT_BRIDGE "$binary"
}

# The windows a notification server shows (its toasts), one id a line.
toast_windows() { visible_windows_of "$notification_server_pid"; }
has_toast() { [ -n "$(toast_windows)" ]; }

# button_centre PID LABEL: the screen position ("X Y") of the middle of the push button LABEL in a
# window of the process PID, as the accessibility bus gives it; fails while there is none.
button_centre() { /usr/bin/python3 "$e2e_support/button_centre.py" "$1" "$2"; }

# colour_pixels IMAGE COLOUR: how many pixels of the image file are COLOUR, within 8 % of it.
colour_pixels() {
  convert "$1" -fuzz 8% -fill black +opaque "$2" -fill white -opaque "$2" -format '%[fx:round(mean*w*h)]' info:
}

# A sound server with a microphone and a speaker, so that a refusal is never for want of a device;
# sets pulse_pid. Its socket goes where the web view's sandbox lets it through:
# $XDG_RUNTIME_DIR/pulse/native.
pulse_pid=""
start_sound_server() {
  need_tools pulseaudio pactl
  : "${XDG_RUNTIME_DIR:?x11-session gives XDG_RUNTIME_DIR}"
  pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n \
    --load=module-native-protocol-unix --load="module-null-source source_name=test_microphone" \
    --load="module-null-sink sink_name=test_speaker" >"$work/pulse.log" 2>&1 &
  pulse_pid=$!
  wait_until 10 pactl info || { cat "$work/pulse.log" >&2; fail "the sound server did not start"; }
}

# The program's "Permission request" prompts, as window ids of the window manager's list.
prompt_windows() {
  wmctrl -lp | awk -v pid="$program_pid" -v title="Permission request" \
    '$3 == pid { t = $0; sub(/^[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+ /, "", t); if (t == title) print $1 }'
}
has_prompt() { [ -n "$(prompt_windows)" ]; }

# expect_prompt_says TEXT: within 20 s the prompt shows TEXT, its label and buttons one a line as
# prompt_text.py reads them through the accessibility bus (the program runs without NO_AT_BRIDGE).
expect_prompt_says() {
  local reader="$e2e_support/prompt_text.py"
  wait_until 20 bash -c '[ "$(/usr/bin/python3 "$1" "$2")" = "$3" ]' prompt-text "$reader" "$program_pid" "$1" \
    || fail "the prompt says:
$(/usr/bin/python3 "$reader" "$program_pid" || true)
expected:
$1"
}
