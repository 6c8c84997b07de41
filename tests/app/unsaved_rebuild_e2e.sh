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

. "$(dirname "$0")/../support/desktop_e2e.sh"
skip_without Xvfb xdotool

begin_x11_run "$data"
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

# Waits (TRIES x 50 ms) for a message box: a visible korvel window that is none of the
# program's skinned windows; prints its id.
message_box() {
  local found
  found=$(wait_window "!($main_window) && !($key_dialog)" "$1") && echo "${found%% *}"
}

"$korvel" --simulate="$state" --trace="$trace" >"$work/korvel.log" 2>&1 &
korvel_pid=$!
read -r _ mx my _ < <(wait_window "$main_window") || fail "the main window did not show"

# The window says once that it could not keep its copy; its OK closes the box.
said=0
if box=$(message_box 100); then
  said=1
  xdotool windowfocus --sync "$box" key Return 2>/dev/null || xdotool key Return
  gone "id == $box" || fail "the message box did not close"
  message_box 10 >/dev/null && fail "a second message box followed the first"
fi

# C -> D in profile 1.
read -r dlg dx dy _ < <(open_key_setting "$mx" "$my" KEY_02E) ||
  fail "a click on C opened no key-setting dialog"
xdotool key d mousemove $(at "$dx" "$dy" Composite.ini CONTROL_OK) click 1
gone "id == $dlg" || fail "OK did not close the dialog"

apply_and_end "$mx" "$my" "$trace"

read_keyboard "$korvelctl" "$state"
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
