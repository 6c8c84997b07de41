#!/usr/bin/env bash
# End to end on a virtual X display: korvel on the virtual keyboard, driven with xdotool at
# the skin's placements. A click on the A key, B pressed, OK; the key page of C and D left with
# the keyboard alone (Escape twice; Tab, Tab to OK, Space); a click on G1, a new macro
# recorded from the keys A and B, OK; a click on G2, a new macro recorded from A held down,
# renamed to G1's macro's name with Enter, OK; Apply; the program ended. korvelctl then reads
# the same virtual keyboard back into a profile file, and its JSON form must show the
# assignments.
#
#   key_setting_e2e.sh KORVEL KORVELCTL DATA_DIR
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

# The middle of a control of a window at (wx, wy): "x y" for xdotool mousemove.
at() {
  local p x y w h
  p=$(sed -n "s/^$4=\([0-9]*,[0-9]*,[0-9]*,[0-9]*\).*/\1/p" "$data/Skins/$3" | tr -d '\r')
  [ -n "$p" ] || fail "no placement $4 in $3"
  IFS=, read -r x y w h <<<"$p"
  echo "$(($1 + x + w / 2)) $(($2 + y + h / 2))"
}
# Clicks a control of a window at (wx, wy).
click() { xdotool mousemove $(at "$@") click 1; }
# Waits (TRIES x 50 ms) for a visible korvel window of the given size; prints "id x y".
window_of_size() {
  local size=$1 tries=${2:-200} id geo
  for _ in $(seq "$tries"); do
    for id in $(xdotool search --onlyvisible --class korvel 2>/dev/null); do
      geo=$(xdotool getwindowgeometry --shell "$id" 2>/dev/null) || continue
      eval "$geo"
      if [ "${WIDTH}x${HEIGHT}" = "$size" ]; then
        echo "$id $X $Y"
        return 0
      fi
    done
    sleep 0.05
  done
  return 1
}
# Waits until a window is no longer shown.
gone() {
  for _ in $(seq 200); do
    xdotool search --onlyvisible --class korvel 2>/dev/null | grep -x "$1" >/dev/null || return 0
    sleep 0.05
  done
  return 1
}
# Opens the key-setting dialog with a click on a key (keys answer once the keyboard is read).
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

# A -> B. X events reach the program in order, so one xdotool run does a whole sequence.
read -r dlg dx dy < <(open_dialog KEY_01E) || fail "a click on A opened no key-setting dialog"
xdotool key b mousemove $(at "$dx" "$dy" Composite.ini CONTROL_OK) click 1
gone "$dlg" || fail "OK did not close the dialog"

# The keyboard alone: the key page takes one key, Tab and Escape included, and lets go. On C,
# Escape is taken, the next Escape cancels; on D, Tab is taken, Tab walks to OK (the check
# boxes and Apply on the way) and Space on OK stores it.
read -r dlg dx dy < <(open_dialog KEY_02E) || fail "a click on C opened no key-setting dialog"
xdotool key Escape sleep 0.2 key Escape
gone "$dlg" || fail "Escape, then Escape again, did not leave the key page of C"
read -r dlg dx dy < <(open_dialog KEY_020) || fail "a click on D opened no key-setting dialog"
xdotool key Tab sleep 0.2 key Tab Tab Tab Tab sleep 0.2 key space
gone "$dlg" || fail "Tab, then Tab to OK and Space, did not leave the key page of D"

# G1 -> a new macro recorded from A and B.
read -r dlg dx dy < <(open_dialog FUNC_G1) || fail "a click on G1 opened no key-setting dialog"
record=$(at "$dx" "$dy" Composite.ini FUNC_MACRO_RECORD)
xdotool mousemove $(at "$dx" "$dy" Composite.ini CONTROL_MACRO) click 1 \
  mousemove $(at "$dx" "$dy" Composite.ini FUNC_MACRO_ADD) click 1 \
  mousemove $record click 1 key a b mousemove $record click 1 \
  mousemove $(at "$dx" "$dy" Composite.ini CONTROL_OK) click 1
gone "$dlg" || fail "OK did not close the macro dialog"

# G2 -> a new macro recorded from A held down for 1.5 s (the display repeats it), then renamed
# with Enter to the name of the first macro: the clash gives it the next automatic name, and
# G2 stays bound to it.
read -r dlg dx dy < <(open_dialog FUNC_G2) || fail "a click on G2 opened no key-setting dialog"
record=$(at "$dx" "$dy" Composite.ini FUNC_MACRO_RECORD)
xdotool mousemove $(at "$dx" "$dy" Composite.ini CONTROL_MACRO) click 1 \
  mousemove $(at "$dx" "$dy" Composite.ini FUNC_MACRO_ADD) click 1 \
  mousemove $record click 1 keydown a sleep 1.5 keyup a mousemove $record click 1 \
  mousemove $(at "$dx" "$dy" Composite.ini FUNC_MACRO_LIST) click 1 key ctrl+a type "Macro 1"
xdotool key Return mousemove $(at "$dx" "$dy" Composite.ini CONTROL_OK) click 1
gone "$dlg" || fail "OK did not close the second macro dialog"

# Apply; once its first report is out the flow runs to its end before the program ends.
before=$(wc -l <"$trace")
# (grep reads all of its input: with -q the end of the pipe could fail on SIGPIPE.)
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
expect '{"key":"A","slot":0,"type":"KF_KEY","value":"B"}' "A -> B"
expect '{"key":"D","slot":0,"type":"KF_KEY","value":"Tab"}' "D -> Tab"
grep -qF '"key":"C","slot":0' <<<"$dump" && fail "C was changed though its dialog was cancelled"
expect '"key":"G1A","slot":0,"type":"KF_MACRO","value":1}' "G1 -> macro 1"
expect '"actions":[{"delay":50,"dir":"press","key":"A"},{"delay":50,"dir":"release","key":"A"},{"delay":50,"dir":"press","key":"B"},{"delay":0,"dir":"release","key":"B"}]' \
  "the recorded macro"
expect '"key":"G2A","slot":0,"type":"KF_MACRO","value":2}' "G2 -> macro 2"
# One press and one release for the held key; the name the clash gave it.
expect '{"actions":[{"delay":50,"dir":"press","key":"A"},{"delay":0,"dir":"release","key":"A"}],"id":2,"name":"Macro3",' \
  "the held key's macro, renamed"
echo "key setting end to end: A -> B, D -> Tab by keyboard alone, G1 -> a recorded macro, G2 -> a held key's macro renamed on a clash reached the keyboard"
