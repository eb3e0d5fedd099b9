#!/usr/bin/python3
"""A stand-in for the desktop portal's camera interface on the session bus.

WebKitGTK finds cameras only through org.freedesktop.portal.Camera: it reads IsCameraPresent,
calls AccessCamera and waits for the request's Response, then calls OpenPipeWireRemote and lists
the PipeWire nodes it can see on the connection it was given. This service answers those three as
the portal does for a program that is not sandboxed: a camera is present, access is granted, and
the remote is a fresh connection to the test's PipeWire daemon. Each call is written to the log
(one line: the method and the caller's bus name), so that a test can tell that the engine asked.

The engine gives IsCameraPresent and OpenPipeWireRemote 10 ms each and finds no camera when an
answer is later (measured: "Unable to open pipewire remote. Error: Timeout was reached" on a
loaded machine). So the answers are made ahead: the next remote is connected while the service
waits, and the log is written after the answer has gone.

    camera_portal.py PIPEWIRE_SOCKET LOG
"""
import socket
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

BUS_NAME = "org.freedesktop.portal.Desktop"
OBJECT_PATH = "/org/freedesktop/portal/desktop"
INTERFACE = "org.freedesktop.portal.Camera"
INTROSPECTION = """
<node>
  <interface name="org.freedesktop.portal.Camera">
    <method name="AccessCamera">
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="OpenPipeWireRemote">
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="h" name="fd" direction="out"/>
    </method>
    <property name="IsCameraPresent" type="b" access="read"/>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""


def connect(path):
    remote = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        remote.connect(path)
    except OSError:
        remote.close()
        raise
    return remote


def main():
    pipewire_socket, log_path = sys.argv[1], sys.argv[2]
    log = open(log_path, "a", buffering=1)
    loop = GLib.MainLoop()
    interface = Gio.DBusNodeInfo.new_for_xml(INTROSPECTION).interfaces[0]
    present = GLib.Variant("b", True)
    version = GLib.Variant("u", 1)
    spare = []  # the next remote, connected ahead

    def note(line):
        log.write(line + "\n")
        return GLib.SOURCE_REMOVE

    def prepare_remote():
        if not spare:
            try:
                spare.append(connect(pipewire_socket))
            except OSError as error:
                print(f"camera_portal: {error}", file=sys.stderr)
        return GLib.SOURCE_REMOVE

    def method_call(connection, sender, path, interface_name, method, parameters, invocation):
        if method == "AccessCamera":
            options = parameters.unpack()[0]
            token = options.get("handle_token", "t")
            handle = f"{OBJECT_PATH}/request/{sender[1:].replace('.', '_')}/{token}"
            invocation.return_value(GLib.Variant("(o)", (handle,)))
            # The answer goes to the caller alone, as the portal sends it: 0 is "granted".
            connection.emit_signal(sender, handle, "org.freedesktop.portal.Request", "Response",
                                   GLib.Variant("(ua{sv})", (0, {})))
        elif method == "OpenPipeWireRemote":
            prepare_remote()
            if not spare:
                invocation.return_dbus_error("org.freedesktop.portal.Error.Failed", "PipeWire is not there")
                return
            remote = spare.pop()
            fds = Gio.UnixFDList.new()
            fds.append(remote.fileno())
            remote.close()  # the list holds its own copy
            invocation.return_value_with_unix_fd_list(GLib.Variant("(h)", (0,)), fds)
            GLib.idle_add(prepare_remote)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)
        note(f"{method} {sender}")

    def get_property(connection, sender, path, interface_name, name):
        GLib.idle_add(note, f"Get:{name} {sender}")
        if name == "IsCameraPresent":
            return present
        if name == "version":
            return version
        return None

    def on_bus(connection, name):
        prepare_remote()
        connection.register_object(OBJECT_PATH, interface, method_call, get_property, None)

    def on_name_lost(connection, name):
        print(f"camera_portal: could not own {BUS_NAME}", file=sys.stderr)
        loop.quit()

    Gio.bus_own_name(Gio.BusType.SESSION, BUS_NAME, Gio.BusNameOwnerFlags.NONE, on_bus,
                     lambda connection, name: None, on_name_lost)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, loop.quit)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 2, loop.quit)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
