#!/usr/bin/python3
"""Prints the title of the page that a program's web view shows, as the accessibility bus gives it:
the name of the first web document in the program's windows. Exits 1 when the program shows none
(yet). The window's own title is the program's name and says nothing about the page.

The program must run with the accessibility bridge on (NO_AT_BRIDGE unset).

    page_title.py PID
"""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

DOCUMENTS = (Atspi.Role.DOCUMENT_WEB, Atspi.Role.DOCUMENT_FRAME)


def first_document(node, depth=0):
    if node is None or depth > 12:
        return None
    try:
        if node.get_role() in DOCUMENTS:
            return node
        count = node.get_child_count()
    except gi.repository.GLib.Error:
        return None
    for index in range(count):
        try:
            found = first_document(node.get_child_at_index(index), depth + 1)
        except gi.repository.GLib.Error:
            continue
        if found is not None:
            return found
    return None


def main():
    pid = int(sys.argv[1])
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is None or app.get_process_id() != pid:
            continue
        document = first_document(app)
        if document is not None:
            print(document.get_name())
            return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
