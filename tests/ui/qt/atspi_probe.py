#!/usr/bin/env python3
"""What a screen reader sees of Kestavo, through AT-SPI (pyatspi).

Usage: atspi_probe.py enable
       atspi_probe.py focus PID     waits until a text field of PID's file
                                    chooser has the keyboard focus
       atspi_probe.py read PID      prints the status list's lines, then
                                    the push buttons' names, as
                                    "line: TEXT" and "button: NAME"
The session bus (DBUS_SESSION_BUS_ADDRESS) must carry the accessibility
bus launcher. Exits 1 with a message when PID shows nothing of the kind
within 30 s.
"""
import sys
import time

import pyatspi
from gi.repository import Gio, GLib

TIMEOUT_S = 30


def enable():
    """Turns accessibility on, as a screen reader does when it starts."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                  GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled", GLib.Variant("b", True))),
                  None, Gio.DBusCallFlags.NONE, 5000, None)


def application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except GLib.GError:
            continue  # an application that went away meanwhile
    return None


def descendants(node, wanted):
    found = []
    stack = [node]
    while stack:
        current = stack.pop()
        try:
            if wanted(current):
                found.append(current)
            stack.extend(c for c in current if c is not None)
        except GLib.GError:
            continue
    return found


def until(what, look):
    deadline = time.monotonic() + TIMEOUT_S
    while time.monotonic() < deadline:
        result = look()
        if result:
            return result
        time.sleep(0.1)
    sys.exit("atspi_probe: " + what + " within %d s" % TIMEOUT_S)


def focused_chooser_field(pid):
    """The text field of the window "Open" that has the focus, if any."""
    app = application(pid)
    if app is None:
        return None
    for window in app:
        if window is not None and window.name == "Open":
            fields = descendants(window, lambda a: a.getRole() == pyatspi.ROLE_TEXT
                                 and a.getState().contains(pyatspi.STATE_FOCUSED))
            if fields:
                return fields
    return None


def main():
    command = sys.argv[1]
    if command == "enable":
        enable()
        return
    pid = int(sys.argv[2])
    if command == "focus":
        until("no text field of the chooser had the focus",
              lambda: focused_chooser_field(pid))
        return
    if command == "read":
        app = until("no application with process %d on the accessibility bus" % pid,
                    lambda: application(pid))
        lists = until("no list \"Status\"", lambda: descendants(
            app, lambda a: a.getRole() == pyatspi.ROLE_LIST and a.name == "Status"))
        if len(lists) != 1:
            sys.exit("atspi_probe: %d lists \"Status\"" % len(lists))
        for item in lists[0]:
            role = "line" if item.getRole() == pyatspi.ROLE_LIST_ITEM else item.getRoleName()
            print(role + ": " + item.name)
        for button in descendants(app, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON):
            print("button: " + button.name)
        return
    sys.exit(__doc__)


if __name__ == "__main__":
    main()
