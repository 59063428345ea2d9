#!/bin/sh
# Starts the program and openbox at the same moment under a private Xvfb, the
# given number of times, and fails unless the main menu's window is mapped
# every time.
program=$1
runs=${2:-10}
shown=0
i=0
while [ "$i" -lt "$runs" ]; do
  i=$((i + 1))
  out=$(xvfb-run -a -s "-screen 0 1280x800x24" sh -c '
    openbox --sm-disable >/dev/null 2>&1 & wm=$!
    QT_QPA_PLATFORM=xcb "$0" >/dev/null 2>&1 & app=$!
    sleep 4
    for w in $(xdotool search --pid "$app" --name "Norvakel" 2>/dev/null); do
      xwininfo -id "$w" | grep "Map State"
    done
    kill "$app" "$wm" 2>/dev/null
    wait' "$program")
  case "$out" in *IsViewable*) shown=$((shown + 1)) ;; *) echo "start $i: the main menu is not shown" ;; esac
done
echo "$shown of $runs starts showed the main menu"
[ "$shown" -eq "$runs" ]
