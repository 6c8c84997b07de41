#!/usr/bin/env bash
# End to end on a virtual X display with a real system tray (trayer): korvel's start, its one
# instance, the tray, the window's lifecycle and its exits, driven from outside as a user and
# a script would (second starts, --sim-event, xdotool, signals).
#
#   shell_e2e.sh KORVEL DATA_DIR
#
# Exits 77 (skipped) when Xvfb, xdotool, trayer, ImageMagick's import or xprop is missing.
set -euo pipefail
korvel=$1 data=$2

. "$(dirname "$0")/../support/desktop_e2e.sh"
skip_without Xvfb xdotool trayer import xprop

# A home and a runtime folder of its own: never a user's running Korvel, never another test's.
begin_x11_run "$data"
fail_logs=("korvel*.log" trayer.log openbox.log xvfb.log)
# The XEmbed tray only: no session bus, so a desktop's own StatusNotifierItem host is not met.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
socket="$XDG_RUNTIME_DIR/QM47T25R-$(id -u)"

# The tray host, up before it returns (its panel shows once it holds the tray).
tray_up() { start_tray || fail "trayer did not start: $(cat "$work/trayer.log")"; }
tray_up

# The first visible window that COND accepts: its id (nothing when there is none).
window_id() {
  local found
  found=$(window_where "$1")
  echo "${found%% *}"
}

# The window must not come up: it is not there for 0.6 s (after a round trip through the
# instance, so what was queued before has been handled).
stays_hidden() {
  local until=$(($(date +%s%N) + 600000000))
  while [ "$(date +%s%N)" -lt "$until" ]; do
    [ -z "$(window_where "$1")" ] || return 1
    sleep 0.1
  done
}

# Waits until the tray icon shows the attached keyboard (its orange light).
wait_attached_icon() {
  local id
  for _ in $(seq 200); do
    [ -n "${id:-}" ] || id=$(window_id "$tray_icon")
    if [ -n "$id" ] && import -silent -window "$id" -depth 8 txt:- 2>/dev/null |
      sed -n 's/.*srgb(\([0-9]*\),\([0-9]*\),\([0-9]*\)).*/\1 \2 \3/p' |
      awk '$1 > 230 && $2 > 110 && $2 < 160 && $3 < 70 { f = 1 } END { exit !f }'; then
      return 0
    fi
    sleep 0.05
  done
  return 1
}
# A second start that sends a simulation event (and so also waits until the first instance's
# event loop has handled what came before).
sim() { "$korvel" --sim-event "$1" >"$work/second.log" 2>&1 || fail "--sim-event $1: $(cat "$work/second.log")"; }

uid=$(id -u)
semaphores() { ls /dev/shm 2>/dev/null | grep -c "^sem\.Korvel_Event_${uid}_Main_" || true; }
inode_of_first() { stat -c %i "/dev/shm/sem.Korvel_Event_${uid}_Main_01" 2>/dev/null || echo none; }
# After an exit: the socket is gone, and the named semaphores this instance held are gone (a
# name may exist again only as another Korvel's, with another inode: the names are the
# system's, and a Korvel of another test may have made or removed them meanwhile).
left_nothing() {
  [ ! -e "$socket" ] || fail "$1 left the socket behind"
  [ "$2" = none ] || [ "$(inode_of_first)" != "$2" ] || fail "$1 left the named semaphores behind"
}
step "a start with the keyboard attached opens the window once, as a normal window"
"$korvel" --simulate >"$work/korvel1.log" 2>&1 &
korvel_pid=$!
shows "$main_window" || fail "the first attach did not open the window"
shows "$tray_icon" || fail "no tray icon"
[ "$(semaphores)" = 210 ] || fail "expected 210 named semaphores, found $(semaphores)"
events=$(inode_of_first)
win=$(window_id "$main_window")
# A normal window, not a tool window (Qt names "normal" after any other type it sets).
xprop -id "$win" _NET_WM_WINDOW_TYPE | grep -v TYPE_UTILITY | grep -q TYPE_NORMAL ||
  fail "the opened window is not a normal window: $(xprop -id "$win" _NET_WM_WINDOW_TYPE)"

step "removal closes the open key setting and hides the window; a second attach leaves it hidden"
read -r _ x y _ < <(window_where "id == $win") || true
open_key_setting "$x" "$y" KEY_01E >/dev/null || fail "a click on A opened no key setting"
sim detach
gone "$key_dialog" || fail "removal left the key setting open"
gone "$main_window" || fail "removal left the window shown"
sim attach
wait_attached_icon || fail "the tray icon did not show the attached keyboard"
sim bank
stays_hidden "$main_window" || fail "the second attach opened the window again"

step "a second start brings the window up and ends with 0"
"$korvel" >"$work/second.log" 2>&1 || fail "the second start ended with $?"
shows "$main_window" || fail "the second start did not bring the window up"

step "the tray host restarts: the icon comes back"
kill "$tray_pid"
wait "$tray_pid" 2>/dev/null || true
gone "$tray_icon" || fail "the icon stayed without a tray host"
tray_up
shows "$tray_icon" || fail "the icon did not come back to the restarted tray"

step "/Kill ends it and leaves no socket and no named semaphores behind"
"$korvel" /kill >"$work/second.log" 2>&1 || fail "/Kill ended with $?: $(cat "$work/second.log")"
# /Kill returns once the instance has let go of everything.
left_nothing "/Kill" "$events"
wait "$korvel_pid" || fail "Korvel ended with $? after /Kill"
korvel_pid=""

step "a start without a keyboard stays hidden, also when the keyboard comes"
"$korvel" --simulate --sim-event detach >"$work/korvel2.log" 2>&1 &
korvel_pid=$!
shows "$tray_icon" || fail "no tray icon"
sim bank
stays_hidden "$main_window" || fail "a start without a keyboard showed the window"
sim attach
wait_attached_icon || fail "the tray icon did not show the attached keyboard"
sim bank
stays_hidden "$main_window" || fail "the first attach after a start without a keyboard opened the window"
"$korvel" --kill >/dev/null 2>&1 || fail "/Kill failed"
wait "$korvel_pid" || true
korvel_pid=""

step "/Start stays hidden; SIGTERM ends it cleanly"
"$korvel" --simulate /START >"$work/korvel3.log" 2>&1 &
korvel_pid=$!
wait_attached_icon || fail "the tray icon did not show the attached keyboard"
sim bank
stays_hidden "$main_window" || fail "/Start showed the window"
events=$(inode_of_first)
kill -TERM "$korvel_pid"
wait "$korvel_pid" || fail "Korvel ended with $? on SIGTERM"
korvel_pid=""
left_nothing "SIGTERM" "$events"

step "a crash never blocks the next start, which takes its socket and semaphores over"
"$korvel" --simulate /Start >"$work/korvel4.log" 2>&1 &
korvel_pid=$!
# Its icon shows once it holds the instance: only then is a second start a request to it.
shows "$tray_icon" || fail "no tray icon"
sim bank
kill -KILL "$korvel_pid"
wait "$korvel_pid" 2>/dev/null || true
gone "$tray_icon" || fail "the crashed instance's icon stayed"
[ -e "$socket" ] || fail "the crashed instance left no socket to take over"
"$korvel" --simulate /Start >"$work/korvel5.log" 2>&1 &
korvel_pid=$!
shows "$tray_icon" || fail "no tray icon after the crash"
sim bank
events=$(inode_of_first)
"$korvel" --kill >/dev/null 2>&1 || fail "/Kill after a crash failed"
left_nothing "/Kill after a crash" "$events"
wait "$korvel_pid" || fail "Korvel ended with $? after /Kill"
korvel_pid=""

step "under a window manager: no taskbar entry while in the tray, a normal one once opened"
# Korvel's windows that a taskbar lists: those of the window manager's client list that
# neither skip the taskbar nor are tool windows.
taskbar_korvel() {
  local w
  for w in $(xprop -root _NET_CLIENT_LIST | grep -o '0x[0-9a-f]*'); do
    xprop -id "$w" WM_CLASS | grep -q '"korvel"' || continue
    xprop -id "$w" _NET_WM_STATE _NET_WM_WINDOW_TYPE | grep -q 'SKIP_TASKBAR\|TYPE_UTILITY' ||
      echo "$w"
  done
}
if command -v openbox >/dev/null; then
  start_window_manager || true
  "$korvel" --simulate /Start >"$work/korvel7.log" 2>&1 &
  korvel_pid=$!
  wait_attached_icon || fail "the tray icon did not show the attached keyboard"
  sim bank
  [ -z "$(taskbar_korvel)" ] || fail "in the tray the window has a taskbar entry"
  "$korvel" >"$work/second.log" 2>&1 || fail "the second start ended with $?"
  shows "$main_window" || fail "the second start did not bring the window up"
  win=$(printf '0x%x' "$(window_id "$main_window")")
  [ "$(taskbar_korvel)" = "$win" ] || fail "the opened window has no taskbar entry"
  "$korvel" /kill >/dev/null 2>&1 || fail "/Kill failed"
  wait "$korvel_pid" || fail "Korvel ended with $? after /Kill"
  korvel_pid=""
  kill "$wm_pid"
  wait "$wm_pid" 2>/dev/null || true
  wm_pid=""
else
  echo "   (not checked: openbox is not installed; bash scripts/deps.sh test installs it)"
fi

step "without a tray the window shows at start and says that no keyboard is there"
kill "$tray_pid"
wait "$tray_pid" 2>/dev/null || true
tray_pid=""
"$korvel" --simulate --sim-event detach >"$work/korvel6.log" 2>&1 &
korvel_pid=$!
shows "$main_window" || fail "without a tray the window did not show"
"$korvel" >"$work/second.log" 2>&1 || fail "the second start ended with $?"

step "a tray that starts later takes it in: the icon docks, the window goes there, a close hides it"
# As at login, when the program's autostart runs before the panel.
tray_up
shows "$tray_icon" || fail "the icon did not come to the tray that started later"
gone "$main_window" || fail "the window shown for want of a tray stayed up when the tray came"
sim attach
wait_attached_icon || fail "the tray icon did not show the attached keyboard"
"$korvel" >"$work/second.log" 2>&1 || fail "the second start ended with $?"
shows "$main_window" || fail "the second start did not bring the window up"
if command -v openbox >/dev/null; then
  # Closed from outside (the window manager's Alt+F4): back to the tray, the program goes on.
  start_window_manager || true
  win=$(window_id "$main_window")
  # The window manager may still be taking the window over: again until it has closed it.
  for _ in $(seq 10); do
    xdotool windowactivate --sync "$win" key alt+F4 2>"$work/xdotool.log" || true
    gone "$main_window" 20 && break
  done
  gone "$main_window" 1 || fail "closing the window did not hide it: $(cat "$work/xdotool.log")"
  sim bank
  kill -0 "$korvel_pid" 2>/dev/null || fail "closing the window ended Korvel although a tray is there"
  kill "$wm_pid"
  wait "$wm_pid" 2>/dev/null || true
  wm_pid=""
else
  echo "   (closing not checked: openbox is not installed; bash scripts/deps.sh test installs it)"
fi
"$korvel" /kill >/dev/null 2>&1 || fail "/Kill failed"
wait "$korvel_pid" || fail "Korvel ended with $? after /Kill"
korvel_pid=""

step "with the lighting switched on the window previews from the first frame on"
# The light switch is kept in the user's data (the virtual keyboard's own with --simulate), so
# the preview starts with the window, before the window system has shown it.
mkdir -p "$XDG_DATA_HOME/ARDENT KEYDECK (virtual keyboard)"
printf '[KEYCOLOR]\nDengCheck=1\n' >"$XDG_DATA_HOME/ARDENT KEYDECK (virtual keyboard)/wskb.ini"
"$korvel" --simulate >"$work/korvel8.log" 2>&1 &
korvel_pid=$!
shows "$main_window" || fail "with the lighting on the window did not show"
id=$(window_id "$main_window")
# The key map's colours move from one frame to the next.
frame() { import -silent -window "$id" -crop 760x260+40+80 -depth 8 rgb:- 2>/dev/null | md5sum; }
first=$(frame) moved=""
for _ in $(seq 40); do
  sleep 0.05
  [ "$(frame)" != "$first" ] && moved=1 && break
done
kill -0 "$korvel_pid" 2>/dev/null || fail "Korvel ended while it previewed"
[ -n "$moved" ] || fail "the preview did not move on the window"
"$korvel" /kill >/dev/null 2>&1 || fail "/Kill failed"
wait "$korvel_pid" || fail "Korvel ended with $? after /Kill"
korvel_pid=""

echo "korvel's shell end to end: one instance, tray, first attach, removal, /Kill, /Start, SIGTERM, taskbar, late tray, preview"
