#!/usr/bin/env bash
# End to end on a virtual X display: the program's own configuration file cannot be written
# (a folder stands where "$Profile0" belongs), and the keyboard holds two macros played by G
# keys of profiles 1 and 2 and a key of profile 3. korvel starts on that keyboard, one key of
# profile 1 is assigned with xdotool at the skin's placements, Apply. Afterwards the keyboard
# must hold both macros, every other key as it was, and the new key: the window worked on what
# the keyboard holds although it could not keep a copy, and said so once.
#
#   unsaved_rebuild_e2e.sh KORVEL KORVELCTL DATA_DIR
#
# Exits 77 (skipped) when Xvfb or xdotool is missing.
set -euo pipefail
korvel=$1 korvelctl=$2 data=$3

. "$(dirname "$0")/../support/virtual_display.sh"
skip_without Xvfb xdotool

work=$(mktemp -d)
xvfb_pid="" korvel_pid=""
cleanup() {
  [ -n "$korvel_pid" ] && kill "$korvel_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  [ -f "$work/korvel.log" ] && sed 's/^/korvel: /' "$work/korvel.log" >&2
  exit 1
}

start_virtual_display "$work" || fail "Xvfb did not start"
use_private_home "$work"
export KORVEL_DATA_DIR="$data"
state="$work/keyboard.state" trace="$work/trace.txt"

# The keyboard: macro "one" on G1 of profile 1, macro "two" on G2 of profile 2, A -> B in
# profile 3.
cat >"$work/two.json" <<'EOF'
{"format": "korvel-kbp", "version": 1,
 "records": [{"key": "G1A", "slot": 0, "type": "KF_MACRO", "value": 1},
             {"key": "G2A", "slot": 1, "type": "KF_MACRO", "value": 2},
             {"key": "A", "slot": 2, "type": "KF_KEY", "value": "B"}],
 "macros": [{"id": 1, "name": "one", "actions": [{"delay": 50, "dir": "press", "key": "A"},
                                                 {"delay": 0, "dir": "release", "key": "A"}]},
            {"id": 2, "name": "two", "actions": [{"delay": 50, "dir": "press", "key": "B"},
                                                 {"delay": 0, "dir": "release", "key": "B"}]}]}
EOF
"$korvelctl" kbp build "$work/two.json" "$work/two.kbp" >/dev/null
"$korvelctl" --simulate="$state" restore "$work/two.kbp" >/dev/null
# A folder where the program keeps its own configuration file (the virtual keyboard's user
# data folder, beside the real keyboard's).
own="$XDG_DATA_HOME/ARDENT KEYDECK (virtual keyboard)/\$Profile0"
mkdir -p "$own"

# The middle of a control of a window at (wx, wy): "x y" for xdotool mousemove.
at() {
  local p x y w h
  p=$(sed -n "s/^$4=\([0-9]*,[0-9]*,[0-9]*,[0-9]*\).*/\1/p" "$data/Skins/$3" | tr -d '\r')
  [ -n "$p" ] || fail "no placement $4 in $3"
  IFS=, read -r x y w h <<<"$p"
  echo "$(($1 + x + w / 2)) $(($2 + y + h / 2))"
}
click() { xdotool mousemove $(at "$@") click 1; }
# Visible korvel windows as "id x y WxH" lines.
windows() {
  local id geo
  for id in $(xdotool search --onlyvisible --class korvel 2>/dev/null); do
    geo=$(xdotool getwindowgeometry --shell "$id" 2>/dev/null) || continue
    eval "$geo"
    echo "$id $X $Y ${WIDTH}x${HEIGHT}"
  done
}
# Waits (TRIES x 50 ms) for a visible korvel window of the given size; prints "id x y".
window_of_size() {
  local size=$1 tries=${2:-200} id x y s
  for _ in $(seq "$tries"); do
    while read -r id x y s; do
      [ "$s" = "$size" ] && echo "$id $x $y" && return 0
    done < <(windows)
    sleep 0.05
  done
  return 1
}
# Waits (TRIES x 50 ms) for a message box: a visible korvel window that is none of the
# program's skinned windows; prints its id.
message_box() {
  local tries=$1 id x y s
  for _ in $(seq "$tries"); do
    while read -r id x y s; do
      case $s in 1024x588 | 590x420) ;; *) echo "$id" && return 0 ;; esac
    done < <(windows)
    sleep 0.05
  done
  return 1
}
gone() {
  for _ in $(seq 200); do
    xdotool search --onlyvisible --class korvel 2>/dev/null | grep -x "$1" >/dev/null || return 0
    sleep 0.05
  done
  return 1
}
open_dialog() {
  local found
  for _ in $(seq 20); do
    click "$mx" "$my" Main.ini "$1"
    if found=$(window_of_size 590x420 20); then
      echo "$found"
      return 0
    fi
  done
  return 1
}

"$korvel" --simulate="$state" --trace="$trace" >"$work/korvel.log" 2>&1 &
korvel_pid=$!
read -r main mx my < <(window_of_size 1024x588) || fail "the main window did not show"

# The window says once that it could not keep its copy; its OK closes the box.
said=0
if box=$(message_box 100); then
  said=1
  xdotool windowfocus --sync "$box" key Return 2>/dev/null || xdotool key Return
  gone "$box" || fail "the message box did not close"
  message_box 10 >/dev/null && fail "a second message box followed the first"
fi

# C -> D in profile 1.
read -r dlg dx dy < <(open_dialog KEY_02E) || fail "a click on C opened no key-setting dialog"
xdotool key d mousemove $(at "$dx" "$dy" Composite.ini CONTROL_OK) click 1
gone "$dlg" || fail "OK did not close the dialog"

before=$(wc -l <"$trace")
began() { tail -n +"$((before + 1))" "$trace" | grep '^> 04 .. .. 01 ' >/dev/null; }
click "$mx" "$my" Main.ini CONTROL2_APPLY
for _ in $(seq 200); do
  began && break
  sleep 0.05
done
began || fail "Apply sent nothing to the keyboard"
kill "$korvel_pid"
wait "$korvel_pid" || fail "korvel did not end cleanly"
korvel_pid=""

"$korvelctl" --simulate="$state" backup "$work/back.kbp" >/dev/null
dump=$("$korvelctl" kbp dump "$work/back.kbp" | tr -d ' \n')
expect() { grep -qF "$1" <<<"$dump" || fail "the keyboard does not hold $2: $dump"; }
expect '"macro_count":2' "both macros"
expect '"id":1,"name":"one"' "macro one"
expect '"id":2,"name":"two"' "macro two"
expect '{"key":"G1A","slot":0,"type":"KF_MACRO","value":1}' "G1 of profile 1 -> macro one"
expect '{"key":"G2A","slot":1,"type":"KF_MACRO","value":2}' "G2 of profile 2 -> macro two"
expect '{"key":"A","slot":2,"type":"KF_KEY","value":"B"}' "A -> B in profile 3"
expect '{"key":"C","slot":0,"type":"KF_KEY","value":"D"}' "the new C -> D"
[ "$said" = 1 ] || fail "no message said that the configuration file could not be written"
[ -d "$own" ] || fail "the folder in the way was replaced"
echo "unsaved rebuild end to end: Apply kept every macro and every other key on the keyboard"
