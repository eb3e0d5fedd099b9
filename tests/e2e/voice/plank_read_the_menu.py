#!/usr/bin/python3
# Whether plank has read the program's quicklist with the voice items shown, from what dbus-monitor
# saw on the session bus: a GetLayout call on the quicklist's path from plank's connection (the
# sender whose process is PLANK_PID), answered with the three items, none of them hidden.
#
#   plank_read_the_menu.py MONITOR_LOG PLANK_PID
#
# Exit code 0 when it has; 1, with what was seen on standard error, when not (yet).
import re
import subprocess
import sys

log, plank_pid = sys.argv[1], sys.argv[2]
QUICKLIST = "/net/embersole/mevoke/Quicklist"
LABELS = ('string "Leave voice"', 'string "Unmute microphone"', 'string "Deafen"')


def messages(text):
    """dbus-monitor's messages: a header line at the margin, its body indented below it."""
    current = None
    for line in text.splitlines():
        if line and not line[0].isspace():
            if current:
                yield current
            current = [line]
        elif current is not None:
            current.append(line)
    if current:
        yield current


def pid_of(unique_name):
    out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                          "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                          unique_name], capture_output=True, text=True).stdout
    found = re.search(r"uint32 (\d+)", out)
    return found.group(1) if found else None


with open(log, errors="replace") as f:
    seen = list(messages(f.read()))

calls = {}
for header, *_ in seen:
    call = re.match(r"method call .* sender=(\S+) -> destination=(\S+) serial=(\d+) path=([^;]+); "
                    r"interface=com\.canonical\.dbusmenu; member=GetLayout$", header)
    if call and call.group(4) == QUICKLIST:
        calls[(call.group(1), call.group(3))] = call.group(2)

readers = {sender for sender, _ in calls}
plank = {sender for sender in readers if pid_of(sender) == plank_pid}
if not plank:
    print(f"no GetLayout from plank (pid {plank_pid}); readers: {sorted(readers)}", file=sys.stderr)
    sys.exit(1)

for header, *body in seen:
    answer = re.match(r"method return .* sender=(\S+) -> destination=(\S+) serial=\d+ reply_serial=(\d+)$", header)
    if not answer or (answer.group(2), answer.group(3)) not in calls or answer.group(2) not in plank:
        continue
    text = "\n".join(body)
    hidden = re.search(r'string "visible"\s*variant\s+boolean false', text)
    if all(label in text for label in LABELS) and not hidden:
        sys.exit(0)
    print("plank read a menu without the three shown voice items:\n" + text[:2000], file=sys.stderr)
sys.exit(1)
