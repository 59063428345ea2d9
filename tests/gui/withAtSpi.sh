#!/bin/sh
# Runs a command with an accessibility bus of its own, inside the D-Bus
# session that dbus-run-session gave it, Qt speaking AT-SPI on it.
/usr/libexec/at-spi-bus-launcher --launch-immediately &
launcher=$!
sleep 1
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$@"
status=$?
kill "$launcher"
exit $status
