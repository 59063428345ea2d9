#!/usr/bin/env bash
# installedProgram.sh BUILD-DIR SOURCE-DIR
#
# Installs the built program into a scratch root (cmake --install --prefix),
# then, as a user who may not write in the installed program's folder (as
# root: the user "nobody"), merges and exports the example data sets through
# the command line and through the windows on an X display (Xvfb, openbox,
# driven by xdotool), and checks that every result lies in the user's
# documents folder ("Dokumente", as the desktop names it), owner-only, and that
# windows and command line wrote the same. Run as root, it first merges and
# exports through the command line as root itself, who may write in the
# program's folder: an installed program's results go into root's documents
# folder all the same.
#
# NV_SCREENSHOT_DIR: when set, screenshots of the windows are saved there.
set -euo pipefail
build="${1:-}" source="${2:-}"

if [ "${NV_INSTALLED_AS_USER:-}" != 1 ]; then
  scratch="$(mktemp -d)"
  trap 'chmod -R u+w "$scratch"; rm -rf "$scratch"' EXIT
  cmake --install "$build" --prefix "$scratch/root/usr" >/dev/null
  mkdir -p "$scratch/data" "$scratch/home/.config" "$scratch/bin" "$scratch/shots"
  cp -r "$source/examples/beratungsstelle-nord" "$source/examples/beratungsstelle-sued" "$scratch/data/"
  printf 'XDG_DOCUMENTS_DIR="$HOME/Dokumente"\n' >"$scratch/home/.config/user-dirs.dirs"
  # The desktop's opener: notes what it was given, as if a spreadsheet program had taken it.
  printf '#!/bin/sh\necho "$1" >>"%s/opened.txt"\n' "$scratch" >"$scratch/bin/xdg-open"
  chmod 755 "$scratch/bin/xdg-open"
  chmod -R a-w "$scratch/root"
  cp "$0" "$scratch/installedProgram.sh"
  cp "$source/tests/support/sameWorkbook.py" "$scratch/"
  export NV_INSTALLED_AS_USER=1 HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" SCRATCH="$scratch"
  if [ "$(id -u)" -eq 0 ]; then
    roothome="$scratch/roothome" stamp="$(date +%d%m%Y)"
    rootdocs="$roothome/Dokumente/Norvakel_mergeTool" bin="$scratch/root/usr/bin"
    mkdir -p "$roothome/.config"
    printf 'XDG_DOCUMENTS_DIR="$HOME/Dokumente"\n' >"$roothome/.config/user-dirs.dirs"
    asRoot() { HOME="$roothome" XDG_CONFIG_HOME="$roothome/.config" "$bin/Norvakel_mergeTool" "$@"; }
    out="$(asRoot merge "$scratch/data/beratungsstelle-nord" "$scratch/data/beratungsstelle-sued")"
    [ "$(head -1 <<<"$out")" = "$rootdocs/mergedDB-${stamp}_1" ] || { echo "FAIL: merge as root printed: $out" >&2; exit 1; }
    out="$(asRoot export "$scratch/data/beratungsstelle-nord")"
    [ "$out" = "$rootdocs/export-${stamp}_1.xlsx" ] || { echo "FAIL: export as root printed: $out" >&2; exit 1; }
    [ "$(stat -c %a "$rootdocs")" = 700 ] || { echo "FAIL: root's documents folder is not owner-only" >&2; exit 1; }
    [ "$(ls -A "$bin")" = Norvakel_mergeTool ] || { echo "FAIL: root's run wrote beside the program: $(ls -A "$bin")" >&2; exit 1; }
    rm -rf "$roothome"
    chown -R 65534:65534 "$scratch"
    chown -R 0:0 "$scratch/root"
    chmod 755 "$scratch"
    setpriv --reuid=65534 --regid=65534 --clear-groups -- bash "$scratch/installedProgram.sh"
  else
    bash "$scratch/installedProgram.sh"
  fi
  if [ -n "${NV_SCREENSHOT_DIR:-}" ]; then cp "$scratch"/shots/*.png "$NV_SCREENSHOT_DIR/" 2>/dev/null || true; fi
  exit 0
fi

# ---------------------------------------------------------------- as the user
# (called again with "drive" inside the X display to drive the windows)
scratch="$SCRATCH"
program="$scratch/root/usr/bin/Norvakel_mergeTool"
documents="$HOME/Dokumente/Norvakel_mergeTool"
nord="$scratch/data/beratungsstelle-nord" sued="$scratch/data/beratungsstelle-sued"
stamp="$(date +%d%m%Y)"
fail() { echo "FAIL: $*" >&2; exit 1; }

if [ "${1:-}" != drive ]; then
[ -w "$(dirname "$program")" ] && fail "the program's folder must not be writable for this test"
[ -e "$documents" ] && fail "the documents folder exists before the first result"

# The command line.
out="$("$program" merge "$nord" "$sued")"
[ "$(head -1 <<<"$out")" = "$documents/mergedDB-${stamp}_1" ] || fail "merge printed: $out"
grep -qx $'#Klienten:\t54' <<<"$out" || fail "merge printed: $out"
out="$("$program" export "$nord")"
[ "$out" = "$documents/export-${stamp}_1.xlsx" ] || fail "export printed: $out"
[ "$(stat -c %a "$documents")" = 700 ] || fail "the documents folder is not owner-only"
fi

# The windows, on a display of their own.
export PATH="$scratch/bin:$PATH" QT_QPA_PLATFORM=xcb
shot() { [ -z "${NV_SCREENSHOT_DIR:-}" ] || import -window root "$scratch/shots/installed-$1.png"; }
drive() {
  openbox >/dev/null 2>&1 &
  sleep 1
  "$program" &
  local pid=$!

  # The active window once it has the size (in pixels) of the window expected.
  active() {
    local size="$1" id
    for _ in $(seq 1 200); do
      id="$(xdotool getactivewindow 2>/dev/null || true)"
      if [ -n "$id" ] && xdotool getwindowgeometry "$id" | grep -q "Geometry: $size\$"; then
        echo "$id"
        return
      fi
      sleep 0.1
    done
    fail "no active window of size $size"
  }
  # Runs the action given (a key or a click) while the window given stays the
  # active one: once, and again after a while. On a busy machine a key sent
  # just as a window gets its focus, or a click just as it is placed, may be
  # lost.
  untilLeft() {
    local id="$1" tries=0
    shift
    while [ "$(xdotool getactivewindow 2>/dev/null || true)" = "$id" ]; do
      [ $((tries++)) -lt 3 ] || fail "window $id stayed active after: $*"
      [ "$tries" -eq 1 ] || echo "note: window $id still active, sent again: $*" >&2
      "$@"
      for _ in $(seq 1 80); do [ "$(xdotool getactivewindow 2>/dev/null || true)" = "$id" ] || break; sleep 0.1; done
    done
  }
  # Clicks the middle of a control given in twips (left, top, width, height).
  click() {
    local id="$1"
    xdotool mousemove --window "$id" $((($2 + $4 / 2) / 15)) $((($3 + $5 / 2) / 15)) click 1
  }
  # Picks the three files of a data set in the data-set dialog, by keyboard.
  pick() {
    local folder="$1" f
    for f in betrDat diagDat kernDat; do
      # Return on the focused button opens the file dialog; on a busy machine
      # the key may come before the dialog has its focus back, so it is sent
      # again after a while.
      active 574x166 >/dev/null
      local tries=0
      until xdotool search --onlyvisible --name "Bitte $f" >/dev/null; do
        [ $((tries++)) -lt 3 ] || fail "the file dialog for $f did not open"
        xdotool key Return
        for _ in $(seq 1 50); do xdotool search --onlyvisible --name "Bitte $f" >/dev/null && break; sleep 0.1; done
      done
      sleep 0.3
      xdotool type --delay 5 "$folder/$f.txt"
      xdotool key Return
      for _ in $(seq 1 100); do xdotool search --onlyvisible --name "Bitte $f" >/dev/null || break; sleep 0.1; done
    done
    untilLeft "$(active 574x166)" xdotool key Return  # OK, which has the focus now
  }

  local menu merge
  menu="$(active 233x213)"
  untilLeft "$menu" click "$menu" 360 1560 1335 735   # Datenbanken zusammenführen
  merge="$(active 633x564)"
  shot merge-window
  untilLeft "$merge" click "$merge" 8160 2640 1095 615  # Datenmenge hinzufügen
  pick "$nord"
  merge="$(active 633x564)"
  untilLeft "$merge" click "$merge" 8160 2640 1095 615
  pick "$sued"
  merge="$(active 633x564)"
  click "$merge" 8160 7200 1095 615                # zusammen- führen
  sleep 1
  shot merge-summary
  xdotool key Return                               # the summary's OK
  menu="$(active 233x213)"
  untilLeft "$menu" click "$menu" 1920 1560 1335 735  # Daten in Excel abbilden
  pick "$nord"
  active 322x169 >/dev/null
  for _ in $(seq 1 300); do [ -s "$scratch/opened.txt" ] && break; sleep 0.1; done
  sleep 0.5
  shot export-done
  xdotool key Return                               # Fertig
  menu="$(active 233x213)"
  click "$menu" 2520 2520 735 375                  # Exit
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "the program did not end with Exit"
  return 0
}
if [ "${1:-}" = drive ]; then
  drive
  exit 0
fi
xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" drive

# What the windows wrote lies in the documents folder too, the same as the command line's.
window="$documents/mergedDB-${stamp}_2"
for f in kernDat betrDat diagDat; do
  cmp -s "$window/$f.txt" "$documents/mergedDB-${stamp}_1/$f.txt" || fail "the windows' $f.txt differs"
  [ "$(stat -c %a "$window/$f.txt")" = 600 ] || fail "$f.txt is not owner-only"
done
[ "$(stat -c %a "$window")" = 700 ] || fail "the merged folder is not owner-only"
[ "$(cat "$scratch/opened.txt")" = "$documents/export-${stamp}_2.xlsx" ] || fail "opened: $(cat "$scratch/opened.txt")"
[ "$(stat -c %a "$documents/export-${stamp}_2.xlsx")" = 600 ] || fail "the workbook is not owner-only"
/usr/bin/python3 "$scratch/sameWorkbook.py" "$documents/export-${stamp}_1.xlsx" "$documents/export-${stamp}_2.xlsx" ||
  fail "the windows' workbook differs from the command line's"
[ "$(ls "$documents")" = "$(printf '%s\n' "export-${stamp}_1.xlsx" "export-${stamp}_2.xlsx" "mergedDB-${stamp}_1" "mergedDB-${stamp}_2")" ] ||
  fail "documents folder holds: $(ls "$documents")"
[ "$(ls "$(dirname "$program")")" = Norvakel_mergeTool ] || fail "something was written beside the program"
echo "installed program: merge and export through the command line and the windows, results in $documents"
