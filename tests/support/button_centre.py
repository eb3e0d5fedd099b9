#!/usr/bin/python3
"""Prints where the middle of a push button lies on the screen ("X Y"), as the accessibility bus
gives its extents: the first button of that name in the windows of a process, in the bus's
order. Exits 1 while the process shows no such button.

    button_centre.py PID LABEL
"""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def buttons(node, label, depth=0):
    if depth > 20:
        return
    if node.get_role() == Atspi.Role.PUSH_BUTTON and node.get_name() == label:
        yield node
        return
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is not None:
            yield from buttons(child, label, depth + 1)


def main():
    pid, label = int(sys.argv[1]), sys.argv[2]
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is None or app.get_process_id() != pid:
            continue
        for button in buttons(app, label):
            box = button.get_extents(Atspi.CoordType.SCREEN)
            if box.width > 0 and box.height > 0:
                print(box.x + box.width // 2, box.y + box.height // 2)
                return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
