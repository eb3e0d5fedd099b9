#!/usr/bin/python3
# The dock side of the voice-buttons end-to-end test: runs the real program, plays the dock on the
# session bus (hears com.canonical.Unity.LauncherEntry Update, reads the quicklist with
# com.canonical.dbusmenu GetLayout, clicks with Event, takes the com.canonical.Unity name late)
# and reads what the page at site A's /friends reports through the rig.
#
#   voice_dock.py TALVANE_BINARY ICON_DIR WORK_DIR
#
# ICON_DIR holds the build's rendered voice icons (ICON_DIR/<name>/frame-16.png). Runs under
# /usr/bin/python3 for the GObject bindings (python3-gi).
import json
import os
import subprocess
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

talvane, icon_dir, work = sys.argv[1:]
APP_URI = "application://net.embersole.mevoke.desktop"
MENU = "com.canonical.dbusmenu"
WAIT = 60.0
PAGE_TITLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support", "page_title.py")

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
updates = []


def on_update(connection, sender, path, interface, signal, parameters):
    uri, properties = parameters.unpack()
    updates.append({"sender": sender, "path": path, "uri": uri, "quicklist": properties.get("quicklist")})


subscription = bus.signal_subscribe(None, "com.canonical.Unity.LauncherEntry", "Update", None, None,
                                    Gio.DBusSignalFlags.NONE, on_update)


def fail(text):
    print("FAIL:", text, file=sys.stderr)
    for site in ("a", "b"):
        requests = subprocess.run(["rig-ctl", "requests", site], capture_output=True, text=True).stdout
        print(f"requests to site {site}: {requests.strip()}", file=sys.stderr)
    try:
        sys.stderr.write(open(os.path.join(work, "stderr")).read())
    except OSError:
        pass
    sys.exit(1)


def pump_until(done, what, limit=WAIT):
    end = time.monotonic() + limit
    context = GLib.MainContext.default()
    while not done():
        if time.monotonic() > end:
            fail("timed out waiting for " + what)
        while context.pending():
            context.iteration(False)
        if not done():
            time.sleep(0.05)


def png(name):
    with open(os.path.join(icon_dir, name, "frame-16.png"), "rb") as f:
        return f.read()


def menu_items(update):
    reply = bus.call_sync(update["sender"], update["quicklist"], MENU, "GetLayout",
                          GLib.Variant("(iias)", (0, -1, [])), None, Gio.DBusCallFlags.NONE, 5000, None)
    _revision, (_root_id, _root_props, children) = reply.unpack()
    items = []
    for child_id, props, _grandchildren in children:
        items.append({
            "id": child_id,
            "label": props.get("label"),
            "visible": props.get("visible", True),
            "icon": bytes(props.get("icon-data", b"")),
        })
    return items


def describe(items):
    return [(i["id"], i["label"], i["visible"], len(i["icon"])) for i in items]


def wait_for_menu(update, wanted, what):
    seen = []

    def matches():
        nonlocal seen
        try:
            seen = menu_items(update)
        except GLib.Error:
            return False
        return [(i["id"], i["label"], i["visible"], i["icon"]) for i in seen] == wanted

    end = time.monotonic() + WAIT
    while not matches():
        if time.monotonic() > end:
            fail(f"{what}: the quicklist shows {describe(seen)}")
        pump_until(lambda: True, "nothing")
        time.sleep(0.1)


def click(update, item_id):
    try:
        bus.call_sync(update["sender"], update["quicklist"], MENU, "Event",
                      GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("i", 0), 0)), None,
                      Gio.DBusCallFlags.NONE, 5000, None)
    except GLib.Error as error:
        # A dbusmenu server may refuse events for hidden items; either way nothing may follow.
        print("click", item_id, "answered", error.message)


def reports():
    out = subprocess.run(["rig-ctl", "reports", "a"], check=True, capture_output=True, text=True).stdout
    return [json.loads(line)["body"] for line in out.splitlines() if line.strip()]


def wait_report(predicate, what):
    end = time.monotonic() + WAIT
    while True:
        found = [r for r in reports() if isinstance(r, dict) and predicate(r)]
        if found:
            return found[0]
        if time.monotonic() > end:
            fail(f"no report of {what}; reports: {reports()}")
        time.sleep(0.2)


def page_title(pid):
    """The title of the page in the program's web view, read through the accessibility bus (the
    window's own title is always "Talvane")."""
    out = subprocess.run(["/usr/bin/python3", PAGE_TITLE, str(pid)], capture_output=True, text=True, timeout=20)
    return out.stdout.rstrip("\n") if out.returncode == 0 else None


def rig(*args):
    subprocess.run(["rig-ctl", *args], check=True, stdout=subprocess.DEVNULL)


def next_step(name):
    wait_report(lambda r: r.get("ready") == name, f"the page ready for {name}")
    rig("status", "a", "418")
    report = wait_report(lambda r: r.get("step") == name, name)
    rig("up", "a")
    return report


LEAVE, MIC, MIC_OFF, HEADPHONES, DEAFEN = (png(n) for n in ("leave", "mic", "mic-off", "headphones", "deafen"))

program = subprocess.Popen([talvane], stdout=open(os.path.join(work, "stdout"), "w"),
                           stderr=open(os.path.join(work, "stderr"), "w"))
try:
    # The quicklist is announced when the window is set up, for the program's desktop entry.
    pump_until(lambda: any(u["uri"] == APP_URI for u in updates), "the quicklist's Update")
    entry = [u for u in updates if u["uri"] == APP_URI][0]
    if entry["quicklist"] is None:
        fail(f"Update names no quicklist: {entry}")

    # Connected and muted: three visible items with the matching pictures; a click on each
    # reaches the page with its word.
    report = wait_report(lambda r: r.get("step") == "connected", "the connected step")
    if report.get("answer") is not None:
        fail(f"set_voice_controls answered {report['answer']}")
    wait_for_menu(entry, [(10, "Leave voice", True, LEAVE), (11, "Unmute microphone", True, MIC_OFF),
                          (12, "Deafen", True, HEADPHONES)], "connected and muted")
    for item_id, word in ((10, "leave"), (11, "mute"), (12, "deafen")):
        click(entry, item_id)
        wait_report(lambda r, word=word: r.get("action") == word, f"the action {word}")

    # Not connected: hidden items, and a click reaches nothing.
    report = next_step("disconnected")
    wait_for_menu(entry, [(10, "Leave voice", False, LEAVE), (11, "Unmute microphone", False, MIC_OFF),
                          (12, "Deafen", False, HEADPHONES)], "disconnected")
    click(entry, 10)
    click(entry, 11)
    report = next_step("reconnected")
    if report.get("actions") != ["leave", "mute", "deafen"]:
        fail(f"the page heard {report.get('actions')} (a click while not connected went through?)")

    # A dock that appears now gets the quicklist again, in the state of the moment.
    before = len(updates)
    owned = []
    owner = Gio.bus_own_name_on_connection(bus, "com.canonical.Unity", Gio.BusNameOwnerFlags.NONE,
                                           lambda *args: owned.append(True), None)
    pump_until(lambda: owned, "the dock's bus name")
    pump_until(lambda: any(u["uri"] == APP_URI for u in updates[before:]), "an Update for the new dock")
    entry = [u for u in updates[before:] if u["uri"] == APP_URI][-1]
    wait_for_menu(entry, [(10, "Leave voice", True, LEAVE), (11, "Mute microphone", True, MIC),
                          (12, "Undeafen", True, DEAFEN)], "after the dock appeared")
    Gio.bus_unown_name(owner)

    # The launcher page in the window: the buttons stay, but a click reaches no page.
    wait_report(lambda r: r.get("ready") == "leaving", "the page ready to leave")
    rig("down", "a")
    end = time.monotonic() + WAIT
    while page_title(program.pid) != "Talvane":
        if time.monotonic() > end:
            fail(f"the launcher page did not come back: {page_title(program.pid)!r}")
        time.sleep(0.2)
    seen_before = len(reports())
    for item_id in (10, 11, 12):
        click(entry, item_id)
    rig("up", "a")
    pump_until(lambda: True, "nothing")
    if program.poll() is not None:
        fail(f"the program ended with {program.returncode} after a click on the launcher page")
    if len(reports()) != seen_before:
        fail(f"a click on the launcher page reached a page: {reports()[seen_before:]}")
    if page_title(program.pid) != "Talvane":
        fail(f"the window left the launcher page: {page_title(program.pid)!r}")
finally:
    program.terminate()
    try:
        program.wait(10)
    except subprocess.TimeoutExpired:
        program.kill()
    bus.signal_unsubscribe(subscription)
print("PASS: voice buttons on the dock entry")
