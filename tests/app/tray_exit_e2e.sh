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

. "$(dirname "$0")/../support/desktop_e2e.sh"
skip_without Xvfb xdotool trayer

begin_x11_run "$data"
fail_logs=(korvel.log trayer.log)
start_tray || true  # a tray that does not come is told by the missing icon
# The tray menu: a popup, neither the icon nor one of the program's windows.
menu="!($tray_icon) && !($main_window) && !($key_dialog)"

"$korvel" --simulate >"$work/korvel.log" 2>&1 &
korvel_pid=$!
read -r _ mx my _ < <(wait_window "$main_window") || fail "the main window did not show"
read -r icon_id _ < <(wait_window "$tray_icon") || fail "no tray icon"

# A click on A opens the key setting.
open_key_setting "$mx" "$my" KEY_01E 200 >/dev/null || fail "a click on A opened no key setting"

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
