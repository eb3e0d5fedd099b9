#!/usr/bin/python3
"""Prints what a program's dialogs say, as the accessibility bus shows them: the labels and
buttons of each of its dialog windows, one a line ("label<TAB>text", "push button<TAB>text"), in
the window's order. Exits 1 when the program has no dialog (yet).

The bus does not carry the X11 title: a GTK message dialog is named after its kind ("Question").
Which window it is, is for the window manager to say (wmctrl).

    prompt_text.py PID
"""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

DIALOGS = (Atspi.Role.ALERT, Atspi.Role.DIALOG)
SHOWN = {Atspi.Role.LABEL: "label", Atspi.Role.PUSH_BUTTON: "push button"}


def texts(node, depth=0):
    if depth > 20:
        return
    role = node.get_role()
    if role in SHOWN and node.get_name():
        yield f"{SHOWN[role]}\t{node.get_name()}"
        if role == Atspi.Role.PUSH_BUTTON:
            return  # a button's own label says the same
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is not None:
            yield from texts(child, depth + 1)


def main():
    pid = int(sys.argv[1])
    desktop = Atspi.get_desktop(0)
    shown = []
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is None or app.get_process_id() != pid:
            continue
        for window_index in range(app.get_child_count()):
            window = app.get_child_at_index(window_index)
            if window is not None and window.get_role() in DIALOGS:
                shown.extend(texts(window))
    if not shown:
        return 1
    print("\n".join(shown))
    return 0


if __name__ == "__main__":
    sys.exit(main())
