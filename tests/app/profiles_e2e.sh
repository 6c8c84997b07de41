#!/usr/bin/env bash
# End to end on a virtual X display: the profile manager and the questions about unapplied key
# changes, driven with xdotool at the skin's placements and read back from the report trace.
#   1. The manager makes Profile 3 active; a report-rate click then writes Profile 3's rate,
#      and opening the lighting panel leaves the keyboard on Profile 3.
#   2. With a key changed and not applied, the manager's OK asks before it rebuilds.
#   3. With a key changed and not applied, Close asks; Escape keeps Korvel running.
#
#   profiles_e2e.sh KORVEL DATA_DIR
#
# Exits 77 (skipped) when Xvfb or xdotool is missing.
set -euo pipefail
korvel=$1 data=$2

. "$(dirname "$0")/../support/desktop_e2e.sh"
skip_without Xvfb xdotool

begin_x11_run "$data"
trace="$work/trace.txt"
# The manager's size is learned when it first opens (the first window beside the main one).
manager="!($main_window) && !($key_dialog)"
# A message box: none of the program's own windows.
box() { echo "!($main_window) && !($key_dialog) && !($manager)"; }

# Status writes (command 4) in the trace after line $1: the active profile, status byte 10.
active_written() { tail -n +"$(($1 + 1))" "$trace" | awk '$1 == ">" && $5 == "04" { print $20 }'; }
lines() { wc -l <"$trace"; }
open_manager() {
  local pw ph
  click "$mx" "$my" Main.ini FUNC_PROFILES
  read -r _ px py pw ph < <(wait_window "$manager") || fail "the profile manager did not open"
  manager="w == $pw && h == $ph"
}
# A -> B in the key setting, OK: a change not applied yet.
change_a_key() {
  read -r _ kx ky _ < <(open_key_setting "$mx" "$my" KEY_01E 200) ||
    fail "a click on A opened no key setting"
  xdotool key b
  click "$kx" "$ky" Composite.ini CONTROL_OK
  gone "$key_dialog" || fail "OK did not close the key setting"
}

"$korvel" --simulate --trace="$trace" >"$work/korvel.log" 2>&1 &
korvel_pid=$!
read -r _ mx my _ < <(wait_window "$main_window") || fail "the main window did not show"
# The keyboard has been read: its lighting readout is in the trace.
trace_wait "$trace" 0 '^> 04 .. .. 05 ' || fail "the keyboard was not read"

step "the profile manager makes Profile 3 active; the window then acts on Profile 3"
open_manager
# Row 1's name, then two rows down, to its check column, and Space checks it.
list=$(sed -n 's/^PROGRAM_LIST=\([0-9]*\),\([0-9]*\),.*/\1 \2/p' "$data/Skins/Profile.ini" | tr -d '\r')
read -r lx ly <<<"$list"
xdotool mousemove $((px + lx + 100)) $((py + ly + 40)) click 1 key Down Down Left space
before=$(lines)
click "$px" "$py" Profile.ini CONTROL_OK
gone "$manager" || fail "OK did not close the profile manager"
trace_wait "$trace" "$before" '^> 04 .. .. 04 ' || fail "the manager wrote no active profile"
[ "$(active_written "$before" | tail -n 1)" = 02 ] ||
  fail "the manager did not make Profile 3 active: $(active_written "$before")"
# Report rate 2 writes index 1 at byte 15 of Profile 3's block: 2 x 42 + 15 = 0x63.
before=$(lines)
click "$mx" "$my" Main.ini FUNC_REPORT2
trace_wait "$trace" "$before" '^> 04 .. .. 06 01 .. 00 00 01 ' ||
  fail "the rate click wrote nothing"
tail -n +"$((before + 1))" "$trace" | grep -q '^> 04 .. .. 06 01 63 00 00 01 ' ||
  fail "the rate click did not write Profile 3's rate: $(grep '^> 04 .. .. 06 ' "$trace" | tail -n 1)"
# Opening the lighting panel confirms the active profile: Profile 3 still.
before=$(lines)
click "$mx" "$my" Main.ini CONTROL_DengStaPic
trace_wait "$trace" "$before" '^> 04 .. .. 04 ' || fail "opening the panel confirmed no profile"
[ "$(active_written "$before")" = 02 ] ||
  fail "opening the panel switched the keyboard to another profile: $(active_written "$before")"
[ -z "${KORVEL_E2E_SHOTS:-}" ] || import -window root "$KORVEL_E2E_SHOTS/panel.png"
click "$mx" "$my" Main.ini CONTROL_DengStaPic  # closed again: the keys open their settings

step "the manager's OK with a key change not applied asks first"
change_a_key
open_manager
click "$px" "$py" Profile.ini CONTROL_OK
shows "$(box)" || fail "the manager's OK asked nothing about the unapplied change"
xdotool key Escape  # No: the change is dropped
gone "$(box)" || fail "the question did not close"
gone "$manager" || fail "the profile manager stayed open after the question"

step "Close with a key change not applied asks; Escape keeps Korvel running"
change_a_key
click "$mx" "$my" Main.ini CONTROL_CLOSE
shows "$(box)" || fail "Close asked nothing about the unapplied change"
[ -z "${KORVEL_E2E_SHOTS:-}" ] || import -window root "$KORVEL_E2E_SHOTS/close-question.png"
xdotool key Escape
gone "$(box)" || fail "the question did not close"
sleep 0.2
kill -0 "$korvel_pid" 2>/dev/null || fail "Korvel ended although the question was cancelled"
shows "$main_window" || fail "the window went away although the question was cancelled"

# Another start's /Kill is a script's request: it asks nothing.
"$korvel" /kill >/dev/null 2>&1 || fail "/Kill failed"
wait "$korvel_pid" || fail "Korvel ended with $? after /Kill"
korvel_pid=""
echo "profiles end to end: the manager's profile is the window's, OK and Close ask about unapplied changes"
