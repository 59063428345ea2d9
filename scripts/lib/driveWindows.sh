#!/usr/bin/env bash
# Run by scripts/windows-smoke inside a private X display: starts the program
# installed in the wine prefix (SMOKE_PROGRAM, a Windows path) under openbox
# and drives it with xdotool through a merge of two data sets (SMOKE_NORD,
# SMOKE_SUED) and an export of the first, by mouse and keyboard as a user
# would; a screenshot of each window goes to SMOKE_SHOTS.
set -euo pipefail
wine64=/usr/lib/wine/wine64
fail() { echo "FAIL: $*" >&2; import -window root "$SMOKE_SHOTS/failure.png" 2>/dev/null || true; exit 1; }
shot() { sleep 0.5; import -window root "$SMOKE_SHOTS/$1.png"; }

openbox >/dev/null 2>&1 &
sleep 1
"$wine64" "$SMOKE_PROGRAM" >/dev/null 2>&1 &
pid=$!

# The program's window of the size (in pixels) expected, once it is shown;
# made the active one if it is not (under wine, a window whose file dialog or
# message closed does not always get the focus back from the window manager).
active() {
  local size="$1" id found
  for _ in $(seq 1 600); do
    found=""
    for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
      xdotool getwindowgeometry "$id" 2>/dev/null | grep -q "Geometry: $size\$" && found="$id"
    done
    if [ -n "$found" ]; then
      if [ "$(xdotool getactivewindow 2>/dev/null || true)" != "$found" ]; then
        xdotool windowactivate --sync "$found" 2>/dev/null || true
        sleep 0.3
      fi
      echo "$found"
      return
    fi
    sleep 0.1
  done
  fail "no window of size $size (active: $(xdotool getactivewindow getwindowname 2>/dev/null) $(xdotool getactivewindow getwindowgeometry 2>/dev/null | tr '\n' ' '))"
}
# Clicks the middle of a control given in twips (left, top, width, height).
click() {
  local id="$1"
  xdotool mousemove --window "$id" $((($2 + $4 / 2) / 15)) $((($3 + $5 / 2) / 15)) click 1
}
# Picks the three files of a data set in the data-set dialog, by keyboard,
# through Windows' file dialog; $2 names the screenshot of the filled dialog.
pick() {
  local folder="$1" f
  for f in betrDat diagDat kernDat; do
    active 574x166 >/dev/null
    local tries=0
    until xdotool search --onlyvisible --name "Bitte $f" >/dev/null 2>&1; do
      [ $((tries++)) -lt 3 ] || fail "the file dialog for $f did not open"
      xdotool key Return
      for _ in $(seq 1 100); do xdotool search --onlyvisible --name "Bitte $f" >/dev/null 2>&1 && break; sleep 0.1; done
    done
    sleep 1
    [ "$f" != betrDat ] || [ -z "${2:-}" ] || shot file-dialog
    xdotool type --delay 20 "$folder\\$f.txt"
    xdotool key Return
    for _ in $(seq 1 200); do xdotool search --onlyvisible --name "Bitte $f" >/dev/null 2>&1 || break; sleep 0.1; done
  done
  active 574x166 >/dev/null
  [ -z "${2:-}" ] || shot "$2"
  xdotool key Return  # OK
}

menu="$(active 233x213)"
shot main-menu
click "$menu" 360 1560 1335 735                  # Datenbanken zusammenführen
merge="$(active 633x564)"
click "$merge" 8160 2640 1095 615                # Datenmenge hinzufügen
pick "$SMOKE_NORD" data-set-dialog
merge="$(active 633x564)"
click "$merge" 8160 2640 1095 615
pick "$SMOKE_SUED"
merge="$(active 633x564)"
shot merge-window
click "$merge" 8160 7200 1095 615                # zusammen- führen
sleep 2
shot merge-summary
xdotool key Return                               # the summary's OK
menu="$(active 233x213)"
click "$menu" 1920 1560 1335 735                 # Daten in Excel abbilden
pick "$SMOKE_NORD"
active 322x169 >/dev/null
# No program is associated with .xlsx in the prefix: the program says so with
# the workbook's full path, on top of the finished export window.
sleep 3
shot export-no-program
xdotool key Return                               # the message's OK
active 322x169 >/dev/null
shot export-done
xdotool key Return                               # Fertig
menu="$(active 233x213)"
click "$menu" 2520 2520 735 375                  # Exit
for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the program did not end with Exit"
/usr/lib/wine/wineserver -k 2>/dev/null || true
exit 0
