#!/usr/bin/env bash
# End to end: korvel on the virtual keyboard follows the application in front on a real
# desktop, told by the reports it writes (--trace): one status write per change of the front
# application that changes the profile, with that profile's byte, none when the profile is
# already right, none at all with the switch off.
#
#   follow_e2e.sh x11  KORVEL DATA_DIR X11_WINDOW       Xvfb + openbox, windows activated
#                                                       with xdotool
#   follow_e2e.sh sway KORVEL DATA_DIR WAYLAND_WINDOW   sway headless (as nobody: sway
#                                                       refuses to run as root), windows
#                                                       focused with swaymsg
#   follow_e2e.sh kwin KORVEL DATA_DIR WAYLAND_WINDOW   kwin_wayland --virtual on a session
#                                                       bus of its own (korvel loads its
#                                                       script there), windows activated
#                                                       by a KWin script of the test's own
#
# On KWin besides: a report from another program than KWin switches nothing, korvel's script
# runs when Plasma 5 gave it another script's object path, it is unloaded when korvel ends,
# and korvel refused none of its calls.
#
# The rules: "GameOne" -> profile 2, every other application -> profile 1. Exits 77 (skipped)
# with one line when a tool is missing.
set -euo pipefail
mode=$1 korvel=$2 data=$3 window=$4

. "$(dirname "$0")/../support/desktop_e2e.sh"
case "$mode" in
  x11) skip_without Xvfb openbox xdotool ;;
  sway) skip_without sway swaymsg setpriv ;;
  kwin)
    # Not in scripts/deps.sh (kwin-wayland brings some 150 packages): CI skips this one.
    if ! command -v kwin_wayland >/dev/null; then
      echo "SKIPPED: kwin_wayland is not installed (Debian: kwin-wayland, not installed by scripts/deps.sh)"
      exit 77
    fi
    skip_without dbus-run-session dbus-send dbus-monitor ;;
  *) echo "follow_e2e.sh: mode x11, sway or kwin" >&2; exit 2 ;;
esac
# KWin, korvel and this script share a session bus of their own.
if [ "$mode" = kwin ] && [ -z "${FOLLOW_E2E_BUS:-}" ]; then
  FOLLOW_E2E_BUS=1 exec dbus-run-session -- bash "$0" "$@" \
    2> >(grep -v -e 'Failed to set fd limit' -e 'became a monitor' -e 'Monitoring connection' >&2)
fi

begin_run "$data"
chmod 755 "$work"
# Its own failure line and steps: the mode, every log, the status writes so far.
fail() {
  echo "FAILED ($mode): $*" >&2
  show_logs "$work"/*.log
  [ -f "$work/trace" ] && echo "status writes: $(writes | tr '\n' ' ')" >&2
  exit 1
}
step() { echo "-- $mode: $*"; }
kwin() { dbus-send --session --print-reply=literal --dest=org.kde.KWin "$@"; }

settings="$XDG_CONFIG_HOME/ARDENT KEYDECK/settings.ini"
mkdir -p "$(dirname "$settings")"

if [ "$mode" = x11 ]; then
  start_virtual_display "$work" || fail "Xvfb did not start"
  start_window_manager || true
elif [ "$mode" = kwin ]; then
  # kwin_wayland carries a file capability (cap_sys_resource); where the bounding set lacks it
  # (a container) the kernel refuses to start it at all. A copy carries none and runs the same.
  cp "$(command -v kwin_wayland)" "$work/kwin_wayland"
  unset DISPLAY WAYLAND_DISPLAY
  QT_QPA_PLATFORM=offscreen KWIN_COMPOSE=Q "$work/kwin_wayland" --virtual --no-lockscreen \
    --socket korvel-e2e >"$work/kwin.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do
    kwin /Scripting org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1 &&
      [ -S "$XDG_RUNTIME_DIR/korvel-e2e" ] && break
    sleep 0.05
  done
  kwin /Scripting org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1 || fail "KWin did not start"
  # Errors answering KWin's calls: a call of the script's that korvel refused.
  kwin_name=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus \
    /org/freedesktop/DBus org.freedesktop.DBus.GetNameOwner string:org.kde.KWin | tr -d ' ')
  dbus-monitor --session "type='error',destination='$kwin_name'" >"$work/errors.log" 2>&1 &
  pids+=($!)
  export WAYLAND_DISPLAY=korvel-e2e XDG_CURRENT_DESKTOP=KDE QT_QPA_PLATFORM=offscreen
else
  # sway's own runtime folder, for the user it runs as; korvel and the windows reach its
  # socket by its full path.
  sway_run="$work/sway-run"
  mkdir -p "$sway_run" && chown 65534:65534 "$sway_run" && chmod 700 "$sway_run"
  printf 'xwayland disable\n' >"$work/sway.conf" && chmod 644 "$work/sway.conf"
  XDG_RUNTIME_DIR="$sway_run" setpriv --reuid=65534 --regid=65534 --clear-groups \
    env HOME="$sway_run" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway -c "$work/sway.conf" >"$work/sway.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do
    socket=$(find "$sway_run" -maxdepth 1 -name 'wayland-*' -type s 2>/dev/null | head -n 1)
    ipc=$(find "$sway_run" -maxdepth 1 -name 'sway-ipc.*' -type s 2>/dev/null | head -n 1)
    [ -n "$socket" ] && [ -n "$ipc" ] && break
    sleep 0.05
  done
  [ -n "${socket:-}" ] && [ -n "${ipc:-}" ] || fail "sway did not start"
  export WAYLAND_DISPLAY="$socket" SWAYSOCK="$ipc" QT_QPA_PLATFORM=offscreen
  unset DISPLAY
fi

# Status writes in the trace: "> 04 CS CS 04 2C ..." with the record's byte 10 (the profile)
# at report byte 18.
writes() { grep -E '^> 04 .. .. 04 ' "$work/trace" 2>/dev/null | awk '{ print $20 }' || true; }
count() { writes | wc -l; }
wait_writes() {
  for _ in $(seq 200); do
    [ "$(count)" -ge "$1" ] && return 0
    sleep 0.05
  done
  return 1
}
# A window of application $1; prints its handle (X11: the window id, sway: the app_id).
open_window() {
  "$window" "$1" >"$work/$1.out" 2>"$work/$1.log" &
  pids+=($!)
  for _ in $(seq 100); do
    [ -s "$work/$1.out" ] && break
    sleep 0.05
  done
  [ -s "$work/$1.out" ] || fail "window $1 did not open"
}
front() {
  if [ "$mode" = x11 ]; then
    xdotool windowactivate --sync "$(head -n 1 "$work/$1.out")" 2>/dev/null ||
      xdotool windowactivate "$(head -n 1 "$work/$1.out")"
  elif [ "$mode" = kwin ]; then
    kwin_front "$1"
  else
    swaymsg "[app_id=\"$1\"] focus" >/dev/null
  fi
}
# A script activates the window of that title (a test window's title is its app id). KWin
# may run a script after the call to run it has returned, so each activation waits for its
# script's word in KWin's log before the next: they happen in the order asked. Each is
# unloaded before the next is loaded (Plasma 5 numbers scripts by count: one left loaded
# would make a later script's object path that of another).
fronts=0
kwin_front() {
  fronts=$((fronts + 1))
  cat >"$work/front.js" <<EOF
var list = workspace.windowList ? workspace.windowList() : workspace.clientList();
for (var i = 0; i < list.length; ++i) {
  if (list[i].caption !== "$1") continue;
  if (workspace.activeWindow !== undefined) workspace.activeWindow = list[i];
  else workspace.activeClient = list[i];
}
print("follow-e2e front $fronts");
EOF
  local id
  id=$(kwin /Scripting org.kde.kwin.Scripting.loadScript string:"$work/front.js" \
    string:follow-e2e-front | awk '{ print $2 }')
  kwin "/Scripting/Script$id" org.kde.kwin.Script.run >/dev/null 2>&1 ||
    kwin "/$id" org.kde.kwin.Script.run >/dev/null || fail "KWin did not run the test's script"
  for _ in $(seq 200); do
    grep -q "follow-e2e front $fronts\$" "$work/kwin.log" && break
    sleep 0.02
  done
  grep -q "follow-e2e front $fronts\$" "$work/kwin.log" || fail "KWin did not activate $1"
  kwin_unload follow-e2e-front
}
kwin_loaded() { kwin /Scripting org.kde.kwin.Scripting.isScriptLoaded string:"$1" | grep -q true; }
# True once KWin has no script of that name (it unloads in its next turn).
kwin_gone() {
  for _ in $(seq 100); do
    kwin_loaded "$1" || return 0
    sleep 0.02
  done
  return 1
}
kwin_unload() {
  kwin /Scripting org.kde.kwin.Scripting.unloadScript string:"$1" >/dev/null
  kwin_gone "$1" || fail "KWin did not unload $1"
}
# No report can tell that nothing was sent: the settling time (200 ms) and a margin.
quiet() { sleep 0.6; }
start_korvel() {
  : >"$work/trace"
  "$korvel" --simulate --start --trace="$work/trace" >"$work/korvel.log" 2>&1 &
  korvel_pid=$!
  # The start-up read is in once the lighting has been read (command 5).
  trace_wait "$work/trace" 0 '^> 04 .. .. 05 ' || fail "korvel did not read the keyboard"
}
stop_korvel() {
  kill "$korvel_pid" && wait "$korvel_pid" || true
  korvel_pid=""
}

open_window Editor
open_window OtherApp

step "with the switch off nothing is written"
printf '[Korvel_Ambrel\\APPS]\nEnabled=0\nDefault=1\nGameOne=2\n' >"$settings"
start_korvel
open_window GameOne
front GameOne
quiet
front Editor
quiet
[ "$(count)" = 0 ] || fail "status writes with Enabled=0"
stop_korvel

step "one status write per change that changes the profile, the right byte, none when right"
printf '[Korvel_Ambrel\\APPS]\nEnabled=1\nDefault=1\ngameone=2\nbroken=9\n' >"$settings"
front Editor
start_korvel
# The virtual keyboard starts on profile 1, and Editor (profile 1) is in front: nothing.
quiet
[ "$(count)" = 0 ] || fail "a write with the profile already right at start"
front GameOne
wait_writes 1 || fail "no switch for GameOne"
[ "$(writes | sed -n 1p)" = 01 ] || fail "GameOne switched to byte $(writes | sed -n 1p), not 01"
front Editor
wait_writes 2 || fail "no switch back for Editor"
[ "$(writes | sed -n 2p)" = 00 ] || fail "Editor switched to byte $(writes | sed -n 2p), not 00"
front OtherApp  # the default again: already on profile 1
quiet
[ "$(count)" = 2 ] || fail "a write for OtherApp, whose profile was already right"
# A quick round through all three ends on GameOne: one switch.
front Editor
front OtherApp
front GameOne
wait_writes 3 || fail "no switch after the round"
quiet
[ "$(count)" = 3 ] && [ "$(writes | sed -n 3p)" = 01 ] || fail "the round did not switch once to 01"
grep -q 'broken=9 refused' "$work/korvel.log" || fail "the bad rule was not reported"

step "the rules edited by hand take effect at the next change"
printf '[Korvel_Ambrel\\APPS]\nEnabled=0\nDefault=1\ngameone=2\n' >"$settings"
front Editor
quiet
front GameOne
quiet
[ "$(count)" = 3 ] || fail "writes after the switch was turned off by hand"
stop_korvel

if [ "$mode" = kwin ]; then
  step "KWin: others' calls are ignored, a reused object path is run, the script goes at exit"
  printf '[Korvel_Ambrel\\APPS]\nEnabled=1\nDefault=1\ngameone=2\n' >"$settings"
  front Editor
  start_korvel
  for _ in $(seq 100); do
    kwin_loaded korvel-follow && break
    sleep 0.02
  done
  # The name korvel's script calls back: a program other than KWin calling it is ignored.
  script="$XDG_RUNTIME_DIR/korvel/kwin-follow.js"
  service=$(sed -n 's/^ *var service = "\(:[0-9.]*\)";$/\1/p' "$script")
  [ -n "$service" ] || fail "no script of korvel's in $XDG_RUNTIME_DIR/korvel"
  # The virtual keyboard kept the profile of the last run (GameOne's): a switch back for
  # Editor comes first.
  quiet
  before=$(count)
  dbus-send --session --dest="$service" /org/korvel/FocusFollow \
    org.korvel.FocusFollow.Activated string:GameOne string:0
  quiet
  [ "$(count)" = "$before" ] || fail "a report from another program than KWin switched the profile"
  # Another script loaded after korvel's: once korvel's is unloaded, Plasma 5 gives the next
  # one loaded this script's object path.
  printf 'print("follow-e2e bystander");\n' >"$work/bystander.js"
  id=$(kwin /Scripting org.kde.kwin.Scripting.loadScript string:"$work/bystander.js" \
    string:follow-e2e-bystander | awk '{ print $2 }')
  kwin "/Scripting/Script$id" org.kde.kwin.Script.run >/dev/null 2>&1 ||
    kwin "/$id" org.kde.kwin.Script.run >/dev/null || fail "KWin did not run the bystander"
  stop_korvel
  kwin_gone korvel-follow || fail "korvel's script stayed loaded in KWin after korvel ended"
  start_korvel
  front GameOne
  wait_writes 1 || fail "no switch for GameOne once korvel's script had another's object path"
  [ "$(writes | sed -n 1p)" = 01 ] || fail "GameOne switched to byte $(writes | sed -n 1p)"
  stop_korvel
  # Every call of the script reached korvel: none was answered with an error.
  if grep -q '^error.* sender=:' "$work/errors.log"; then
    fail "calls of KWin's refused: $(grep -A1 '^error.* sender=:' "$work/errors.log" | tr '\n' ' ')"
  fi
fi
echo "follow_e2e ($mode): all steps passed"
