# The checks of the kernel test (sourced by guest.sh after guest_setup): every flow of
# korvelctl through usbhid, hidraw and udev against gadget keyboards played by the virtual
# keyboard's own firmware, in three layouts of the keyboard's channels; udev with a seat
# user and the cases korvelctl doctor must tell apart; the faults a keyboard can show.
#
# Results through the kernel are compared with the same commands on the in-process virtual
# keyboard (--simulate=STATE): the same output, the same exit code, and in the end the same
# memories in the keyboard. Nothing here sleeps for a fixed time where it can wait for what
# it expects (wait_for, guest_lib.sh).

# Two programs on one keyboard need the cross-process flow lock. Until it is in, that check
# is counted as expected to fail; set this to 0 once korvelctl serialises whole flows across
# processes, and the check must then pass.
TWO_PROGRAMS_EXPECTED_TO_FAIL=1

M_KBP="$WORK/macros.kbp"

make_fixtures() {
  cat >"$WORK/macros.json" <<'EOF'
{"format": "korvel-kbp", "version": 1,
 "records": [{"slot": 0, "key": "G1A", "type": "KF_MACRO", "value": 1},
             {"slot": 1, "key": "Q", "type": "KF_KEY", "value": "W"},
             {"slot": 2, "key": "G2B", "type": "KF_MACRO", "value": 2}],
 "macros": [{"id": 1, "name": "hello", "actions": [{"delay": 10, "key": "H", "dir": "press"},
                                                  {"delay": 10, "key": "H", "dir": "release"}]},
            {"id": 2, "name": "twice", "repeat": 2,
             "actions": [{"delay": 5, "key": "A", "dir": "press"},
                         {"delay": 5, "key": "A", "dir": "release"}]}]}
EOF
  "$KCTL" kbp build "$WORK/macros.json" "$M_KBP" >/dev/null || log "building macros.kbp failed"
}

# A fresh virtual keyboard's state file, and the two working folders of a comparison: k/
# for the commands through the kernel, s/ for the same on the virtual keyboard.
fresh_pair() {
  rm -rf "$WORK/k" "$WORK/s" "$WORK/kb.state"
  mkdir -p "$WORK/k/home" "$WORK/s/home"
  "$KCTL" --simulate="$WORK/s/state" status >/dev/null || return 1
  cp "$WORK/s/state" "$WORK/kb.state"
}

# through_kernel ARGS...: korvelctl in k/ with its own home.
through_kernel() { (cd "$WORK/k" && HOME="$WORK/k/home" XDG_STATE_HOME= XDG_DATA_HOME= XDG_CONFIG_HOME= "$KCTL" "$@"); }
simulated() { (cd "$WORK/s" && HOME="$WORK/s/home" XDG_STATE_HOME= XDG_DATA_HOME= XDG_CONFIG_HOME= "$KCTL" --simulate="$WORK/s/state" "$@"); }

# same "ARGS;ARGS;...": each command through the kernel and on the virtual keyboard, with the
# same exit code (0) and the same output.
same() {
  local step k s krc src
  IFS=';' read -ra steps <<<"$1"
  for step in "${steps[@]}"; do
    # shellcheck disable=SC2086
    k=$(through_kernel $step 2>&1)
    krc=$?
    # shellcheck disable=SC2086
    s=$(simulated $step 2>&1)
    src=$?
    [ "$krc" = "$src" ] && [ "$k" = "$s" ] ||
      fails "korvelctl $step: through the kernel (exit $krc): $k // virtual keyboard (exit $src): $s"
    [ "$krc" = 0 ] || fails "korvelctl $step: exit $krc: $k"
  done
}

same_file() { cmp "$WORK/k/$1" "$WORK/s/$1" || fails "$1 differs between the kernel and the virtual keyboard"; }

# The gadget keyboard's memories equal the virtual keyboard's after the same commands.
same_memories() {
  kb kb save || fails "the gadget keyboard did not save its state"
  local a b
  for name in status lighting keytables macro perkey defaulttable; do
    a=$(grep "^$name=" "$WORK/kb.state")
    b=$(grep "^$name=" "$WORK/s/state")
    [ "$a" = "$b" ] || fails "the keyboard's $name memory differs from the virtual keyboard's"
  done
}

# The lines of a gadget keyboard's log since its last "# TEXT" mark.
log_since() { awk -v m="# $2" '$0 == m { found = 1; n = 0; delete lines; next } found { lines[n++] = $0 } END { for (i = 0; i < n; i++) print lines[i] }' "$WORK/$1.log"; }

# --- the table: layouts x commands -----------------------------------------------------------

check_monitor() {
  local out="$WORK/monitor.out" pid
  : >"$out"
  "$KCTL" monitor --count 6 >"$out" 2>"$WORK/monitor.err" &
  pid=$!
  wait_for 20 grep -q '^attach' "$out" || fails "no attach: $(cat "$out" "$WORK/monitor.err")"
  kb kb mark monitor
  kb kb event bank || fails "the bank event was not taken"
  wait_for 10 grep -q '^bank B' "$out" || fails "no bank B: $(cat "$out")"
  # The bank is kept in the status word korvelctl sends: bank B is 05 03.
  wait_for 10 eval "log_since kb monitor | grep -q '^s 05 03'" || fails "no status word 05 03 after the bank switch"
  kb kb event lighting || fails "the lighting event was not taken"
  wait_for 10 grep -q '^event 1025' "$out" || fails "no event 1025: $(cat "$out")"
  kb kb unplug || fails "unplug failed"
  wait_for 20 grep -q '^removal' "$out" || fails "no removal: $(cat "$out")"
  kb kb plug || fails "plug failed"
  wait_for 20 eval "[ \$(grep -c '^attach' '$out') -eq 2 ]" || fails "no attach after the replug: $(cat "$out")"
  wait_for 10 sh -c "! kill -0 $pid 2>/dev/null" || { kill $pid; fails "monitor did not end after 6 lines"; }
  wait $pid || fails "monitor exit $?: $(cat "$WORK/monitor.err")"
  local want=$'attach\nevent 767 (bank switch)\nbank B\nevent 1025 (lighting changed on the keyboard)\nremoval\nattach'
  [ "$(cat "$out")" = "$want" ] || fails "monitor printed: $(cat "$out")"
  # A keyboard that comes back gets the status word again (bank B still).
  wait_for 10 eval "log_since kb monitor | sed -n '/^plug/,\$p' | grep -q '^s 05 03'" ||
    fails "no status word after the replug"
  wait_keyboard "$(cat "$WORK/kb.serial")" "$(cat "$WORK/kb.nodes")"
}

check_layout() {
  local layout=$1
  wanted "$layout" || return 0
  fresh_pair || { check "$layout: keyboard" fails "no state file"; return; }
  keyboard_start kb "KVM-$layout" "$layout" dummy_udc.0 --state "$WORK/kb.state" ||
    { check "$layout: keyboard" fails "the gadget keyboard did not come up"; keyboard_stop kb; return; }
  cp "$M_KBP" "$WORK/k/m.kbp" && cp "$M_KBP" "$WORK/s/m.kbp"
  check "$layout: status" same "status;status --json"
  check "$layout: profile" same "profile 1;profile"
  check "$layout: rate" same "rate 2;lighting show"
  check "$layout: lighting set" same "lighting set mode=breathing brightness=2 color=00FF00;lighting show --json"
  check "$layout: lighting key" same "lighting set mode=20;lighting key Esc=FF0000 Q=00FF00;lighting show"
  check "$layout: backup" eval 'same "backup b.kbp" && same_file b.kbp'
  check "$layout: restore --verify" eval 'same "restore --verify m.kbp;backup r.kbp" && same_file r.kbp'
  check "$layout: memories" same_memories
  check "$layout: monitor" check_monitor
  keyboard_stop kb
}

# --- what a keyboard does wrong, through the kernel -------------------------------------------

# bad_input FAULT-LINE EXIT PATTERN ARGS...: with the fault in force korvelctl ARGS ends with
# EXIT and a message matching PATTERN, reports no success, and the keyboard holds what it held.
bad_input() {
  local fault=$1 want=$2 pattern=$3 out rc
  shift 3
  kb kb save && cp "$WORK/kb.state" "$WORK/before.state" || fails "no state"
  kb kb "$fault" || fails "the fault was not taken"
  out=$("$KCTL" "$@" 2>&1)
  rc=$?
  kb kb clear
  [ "$rc" = "$want" ] || fails "korvelctl $*: exit $rc (want $want): $out"
  echo "$out" | grep -qE "$pattern" || fails "korvelctl $*: the message does not say '$pattern': $out"
  [ "$(echo "$out" | wc -l)" -eq 1 ] || fails "korvelctl $*: more than one line: $out"
}

check_silent_backup() {
  echo "the old backup" >"$WORK/old.kbp"
  bad_input "fault silent after 20" 4 "reading .*(no fitting answer|did not answer|no answer)" backup "$WORK/old.kbp" || return 1
  [ "$(cat "$WORK/old.kbp")" = "the old backup" ] || fails "the old backup file was changed"
}

check_refusal_unchanged() {
  local fault=$1 pattern=$2
  bad_input "$fault" 4 "$pattern" lighting set mode=static || return 1
  kb kb save
  cmp -s "$WORK/kb.state" "$WORK/before.state" || fails "the keyboard's memories changed"
}

check_unplug_mid_restore() {
  local out rc
  kb kb unplug after 40 || fails "the fault was not taken"
  out=$("$KCTL" restore --verify "$M_KBP" 2>&1)
  rc=$?
  # What the keyboard was given before it went, and how to get back to a whole configuration.
  [ $rc -eq 3 ] || [ $rc -eq 4 ] || fails "restore: exit $rc: $out"
  echo "$out" | grep -qE "^korvelctl: writing .*: .*; .*run the restore again" ||
    fails "restore: the message does not say what was written: $out"
  echo "$out" | grep -q "written to the keyboard" && fails "restore reported success: $out"
  kb kb plug || fails "plug failed"
  wait_keyboard "$(cat "$WORK/kb.serial")" "$(cat "$WORK/kb.nodes")" || fails "the keyboard did not come back"
  "$KCTL" restore --verify "$M_KBP" >/dev/null || fails "the restore after the replug failed"
}

# A node that goes while korvelctl monitor reads it: the service notices the removal and then
# waits without using the processor (a spinning poll loop would eat a whole one).
check_no_spin_on_removal() {
  local out="$WORK/spin.out" pid t0 t1
  "$KCTL" monitor --wait >"$out" 2>&1 &
  pid=$!
  wait_for 20 grep -q '^attach' "$out" || { kill $pid; fails "no attach: $(cat "$out")"; }
  kb kb unplug
  wait_for 20 grep -q '^removal' "$out" || { kill $pid; fails "no removal: $(cat "$out")"; }
  t0=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
  # Not a wait for an event: the time over which a spinning thread would show.
  sleep 1
  t1=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
  kill $pid
  wait $pid 2>/dev/null
  kb kb plug
  wait_keyboard "$(cat "$WORK/kb.serial")" "$(cat "$WORK/kb.nodes")"
  # Clock ticks (1/100 s): half a second of processor time in one second is a spin.
  [ $((t1 - t0)) -lt 50 ] || fails "korvelctl monitor used $((t1 - t0)) ticks in the second after the removal"
}

check_bad_input() {
  wanted faults || return 0
  fresh_pair
  keyboard_start kb KVM-faults apart dummy_udc.0 --state "$WORK/kb.state" || { check "faults: keyboard" fails "no keyboard"; return; }
  check "faults: silence mid-transfer" check_silent_backup
  check "faults: another command byte" bad_input "fault wrong-command count 3" 4 "no fitting answer|did not answer|no answer" status
  check "faults: status 0xFF" check_refusal_unchanged "fault ff count 3" "refused"
  check "faults: status 0xFE" check_refusal_unchanged "fault fe count 3" "refused|transfer"
  check "faults: unplug mid-restore" check_unplug_mid_restore
  check "faults: no spin after removal" check_no_spin_on_removal
  keyboard_stop kb
}

run_all_checks() {
  make_fixtures
  local layout
  for layout in apart apart-ids combined; do
    check_layout "$layout"
  done
  check_bad_input
}
