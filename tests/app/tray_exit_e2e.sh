#!/usr/bin/env bash
# End to end on a virtual X display with a real system tray (trayer): the tray's Exit, clicked
# with the mouse while the key-setting dialog is open. The tray icon must take the click (the
# dialog is modal to the main window only), its menu must open, and Exit must close the dialog
# and end the program with exit code 0 (its menu used to be deleted inside its own Exit item).
# Runs in the normal build and under AddressSanitizer.
#
#   tray_exit_e2e.sh KORVEL DATA_DIR
#
# Exits 77 (skipped) when Xvfb, xdotool or trayer is missing.
set -euo pipefail
korvel=$1 data=$2

. "$(dirname "$0")/../support/virtual_display.sh"
skip_without Xvfb xdotool trayer

work=$(mktemp -d)
xvfb_pid="" tray_pid="" korvel_pid=""
cleanup() {
  [ -n "$korvel_pid" ] && kill "$korvel_pid" 2>/dev/null || true
  [ -n "$tray_pid" ] && kill "$tray_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  for log in "$work"/korvel.log "$work"/trayer.log; do
    [ -s "$log" ] && sed "s|^|$(basename "$log"): |" "$log" >&2
  done
  exit 1
}

start_virtual_display "$work" || fail "Xvfb did not start"
use_private_home "$work"
export KORVEL_DATA_DIR="$data"

trayer --edge bottom --align right --widthtype pixel --width 120 --height 32 \
  >"$work/trayer.log" 2>&1 &
tray_pid=$!
for _ in $(seq 200); do
  xdotool search --onlyvisible --class trayer >/dev/null 2>&1 && break
  sleep 0.05
done

# Every visible korvel window as "id x y w h".
windows() {
  xdotool search --onlyvisible --class korvel getwindowgeometry --shell %@ 2>/dev/null |
    awk -F= '$1 == "WINDOW" { id = $2 } $1 == "X" { x = $2 } $1 == "Y" { y = $2 }
             $1 == "WIDTH" { w = $2 } $1 == "HEIGHT" { print id, x, y, w, $2 }'
  return 0
}
# Waits (up to 10 s) for a window that `pick` (an awk condition on x, y, w, h) accepts; prints
# "id x y w h".
wait_window() {
  local found
  for _ in $(seq 200); do
    found=$(windows | awk "{ x = \$2; y = \$3; w = \$4; h = \$5 } $1 { print; exit }")
    [ -n "$found" ] && echo "$found" && return 0
    sleep 0.05
  done
  return 1
}
main='w == 1024 && h == 588' dialog='w == 590 && h == 420'
icon='w <= 64 && h <= 64 && y >= 960'
# The tray menu: a popup, neither the icon nor one of the program's windows.
menu="!($icon) && !($main) && !($dialog)"

"$korvel" --simulate >"$work/korvel.log" 2>&1 &
korvel_pid=$!
read -r _ mx my _ < <(wait_window "$main") || fail "the main window did not show"
read -r icon_id _ < <(wait_window "$icon") || fail "no tray icon"

# A click on A opens the key setting (keys answer once the keyboard has been read).
p=$(sed -n 's/^KEY_01E=\([0-9]*,[0-9]*,[0-9]*,[0-9]*\).*/\1/p' "$data/Skins/Main.ini" | tr -d '\r')
IFS=, read -r x y w h <<<"$p"
for _ in $(seq 20); do
  xdotool mousemove $((mx + x + w / 2)) $((my + y + h / 2)) click 1
  wait_window "$dialog" >/dev/null 2>&1 && break
done
wait_window "$dialog" >/dev/null || fail "a click on A opened no key setting"

# The tray icon takes the click while the dialog is open, and its menu opens.
xdotool mousemove --window "$icon_id" 5 5 click 3
read -r _ ux uy uw uh < <(wait_window "$menu") || fail "the tray menu did not open over the dialog"
# Exit is the menu's last item.
xdotool mousemove $((ux + uw / 2)) $((uy + uh - 14)) click 1
for _ in $(seq 200); do
  kill -0 "$korvel_pid" 2>/dev/null || break
  sleep 0.05
done
kill -0 "$korvel_pid" 2>/dev/null && fail "Exit did not end Korvel"
rc=0
wait "$korvel_pid" || rc=$?
korvel_pid=""
[ "$rc" = 0 ] || fail "Korvel ended with $rc after the tray's Exit"
if grep -q 'Sanitizer\|runtime error' "$work/korvel.log"; then fail "a sanitizer reported a fault"; fi
echo "tray Exit with the key setting open: the menu opened, Korvel ended with 0"
