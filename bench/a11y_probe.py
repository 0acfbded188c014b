#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Asks a running program for its window's accessible name over AT-SPI every 50 ms, from outside,
as a screen reader would, and tells how long the answers took: a program whose event loop is held
up answers late.

    a11y_probe.py <pid> <seconds>

Needs the session's accessibility bus (at-spi) and a Qt program with its bridge on
(QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1, a platform such as xcb that has one). Prints one line
"figures: a11y_queries=N a11y_max_ms=X a11y_mean_ms=Y a11y_late=K" (K: answers over 100 ms).
"""
import sys
import time

import dbus


def main():
    pid, seconds = int(sys.argv[1]), float(sys.argv[2])
    session = dbus.SessionBus()
    address = session.get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(
        dbus_interface="org.a11y.Bus")
    a11y = dbus.bus.BusConnection(address)
    daemon = dbus.Interface(a11y.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"),
                            "org.freedesktop.DBus")
    target = None
    deadline = time.monotonic() + 30
    while target is None and time.monotonic() < deadline:
        for name in daemon.ListNames():
            if not name.startswith(":"):
                continue
            try:
                if int(daemon.GetConnectionUnixProcessID(name)) == pid:
                    target = name
                    break
            except dbus.DBusException:
                pass
        if target is None:
            time.sleep(0.2)
    if target is None:
        print("a11y probe: the program is not on the accessibility bus", file=sys.stderr)
        return 1
    root = dbus.Interface(a11y.get_object(target, "/org/a11y/atspi/accessible/root"),
                          "org.freedesktop.DBus.Properties")
    took = []
    end = time.monotonic() + seconds
    tick = time.monotonic()
    while time.monotonic() < end:
        start = time.monotonic()
        try:
            root.Get("org.a11y.atspi.Accessible", "Name", timeout=30)
        except dbus.DBusException as error:
            if not took:
                print("a11y probe: %s" % error, file=sys.stderr)
            break  # the program has gone
        took.append((time.monotonic() - start) * 1000)
        tick += 0.05
        time.sleep(max(0.0, tick - time.monotonic()))
    if not took:
        print("a11y probe: no answer", file=sys.stderr)
        return 1
    print("figures: a11y_queries=%d a11y_max_ms=%.1f a11y_mean_ms=%.1f a11y_late=%d"
          % (len(took), max(took), sum(took) / len(took), sum(1 for t in took if t > 100)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
