#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a test program as a screen reader's user has it: on a virtual X display, in a session bus
# of its own with the accessibility bus started, and Qt's bridge to it switched on. Arguments: the
# program and its arguments. Exits 77 (skipped) where the tools are missing.
set -euo pipefail

launcher=/usr/libexec/at-spi-bus-launcher
for tool in xvfb-run dbus-run-session dbus-send "$launcher"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "atspi_session: no $tool" >&2; exit 77; }
done

# Inside the session: start the accessibility bus, wait until it answers, run the program.
inner='
    "$0" --launch-immediately >/dev/null 2>&1 &
    launcher_pid=$!
    trap "kill $launcher_pid 2>/dev/null || true" EXIT
    for ((tenths = 0; tenths < 100; tenths++)); do
        reply=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
            org.a11y.Bus.GetAddress 2>/dev/null) && break
        sleep 0.1
    done
    [ -n "${reply:-}" ] || { echo "atspi_session: the accessibility bus did not start" >&2; exit 1; }
    "$@"
'
# libxkbcommon-x11 hands strndup a bounded name without a NUL in the bound, which is allowed but
# which AddressSanitizer's strict string checks take for an overflow at every start on X11.
if [ -n "${ASAN_OPTIONS:-}" ]; then
    export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
fi
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
exec xvfb-run -a -s "-screen 0 1024x768x24" dbus-run-session -- bash -c "$inner" "$launcher" "$@"
