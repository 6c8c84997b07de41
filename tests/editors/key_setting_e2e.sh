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

. "$(dirname "$0")/../support/desktop_e2e.sh"
skip_without Xvfb xdotool

begin_x11_run "$data"
state="$work/keyboard.state" trace="$work/trace.txt"

"$korvel" --simulate="$state" --trace="$trace" >"$work/korvel.log" 2>&1 &
korvel_pid=$!
read -r _ mx my _ < <(wait_window "$main_window") || fail "the main window did not show"

# A -> B. X events reach the program in order, so one xdotool run does a whole sequence.
read -r dlg dx dy _ < <(open_key_setting "$mx" "$my" KEY_01E) ||
  fail "a click on A opened no key-setting dialog"
xdotool key b mousemove $(at "$dx" "$dy" Composite.ini CONTROL_OK) click 1
gone "id == $dlg" || fail "OK did not close the dialog"

# The keyboard alone: the key page takes one key, Tab and Escape included, and lets go. On C,
# Escape is taken, the next Escape cancels; on D, Tab is taken, Tab walks to OK (the check
# boxes and Apply on the way) and Space on OK stores it.
read -r dlg dx dy _ < <(open_key_setting "$mx" "$my" KEY_02E) ||
  fail "a click on C opened no key-setting dialog"
xdotool key Escape sleep 0.2 key Escape
gone "id == $dlg" || fail "Escape, then Escape again, did not leave the key page of C"
read -r dlg dx dy _ < <(open_key_setting "$mx" "$my" KEY_020) ||
  fail "a click on D opened no key-setting dialog"
xdotool key Tab sleep 0.2 key Tab Tab Tab Tab sleep 0.2 key space
gone "id == $dlg" || fail "Tab, then Tab to OK and Space, did not leave the key page of D"

# G1 -> a new macro recorded from A and B.
read -r dlg dx dy _ < <(open_key_setting "$mx" "$my" FUNC_G1) ||
  fail "a click on G1 opened no key-setting dialog"
record=$(at "$dx" "$dy" Composite.ini FUNC_MACRO_RECORD)
xdotool mousemove $(at "$dx" "$dy" Composite.ini CONTROL_MACRO) click 1 \
  mousemove $(at "$dx" "$dy" Composite.ini FUNC_MACRO_ADD) click 1 \
  mousemove $record click 1 key a b mousemove $record click 1 \
  mousemove $(at "$dx" "$dy" Composite.ini CONTROL_OK) click 1
gone "id == $dlg" || fail "OK did not close the macro dialog"

# G2 -> a new macro recorded from A held down for 1.5 s (the display repeats it), then renamed
# with Enter to the name of the first macro: the clash gives it the next automatic name, and
# G2 stays bound to it.
read -r dlg dx dy _ < <(open_key_setting "$mx" "$my" FUNC_G2) ||
  fail "a click on G2 opened no key-setting dialog"
record=$(at "$dx" "$dy" Composite.ini FUNC_MACRO_RECORD)
xdotool mousemove $(at "$dx" "$dy" Composite.ini CONTROL_MACRO) click 1 \
  mousemove $(at "$dx" "$dy" Composite.ini FUNC_MACRO_ADD) click 1 \
  mousemove $record click 1 keydown a sleep 1.5 keyup a mousemove $record click 1 \
  mousemove $(at "$dx" "$dy" Composite.ini FUNC_MACRO_LIST) click 1 key ctrl+a type "Macro 1"
xdotool key Return mousemove $(at "$dx" "$dy" Composite.ini CONTROL_OK) click 1
gone "id == $dlg" || fail "OK did not close the second macro dialog"

# Apply; once its first report is out the flow runs to its end before the program ends.
apply_and_end "$mx" "$my" "$trace"

read_keyboard "$korvelctl" "$state"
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
