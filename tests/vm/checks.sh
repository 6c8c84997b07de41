# The checks of the kernel test (sourced by guest.sh after guest_setup): every flow of
# korvelctl through usbhid, hidraw and udev against gadget keyboards played by the virtual
# keyboard's own firmware, in three layouts of the keyboard's channels; udev with a seat
# user and the cases korvelctl doctor must tell apart; the faults a keyboard can show; the
# window program korvel (offscreen) beside korvelctl and beside another korvel.
#
# Results through the kernel are compared with the same commands on the in-process virtual
# keyboard (--simulate=STATE): the same output, the same exit code, and in the end the same
# memories in the keyboard. Nothing here sleeps for a fixed time where it can wait for what
# it expects (wait_for, guest_lib.sh).

# Two programs on one keyboard need the cross-process flow lock (DeviceService::LockFlow).
# Set this to 1 to count that check as expected to fail on a build without it.
TWO_PROGRAMS_EXPECTED_TO_FAIL=0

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
# for the commands through the kernel, s/ for the same on the virtual keyboard (kept from the
# first layout on: see same).
fresh_pair() {
  rm -rf "$WORK/k" "$WORK/kb.state"
  mkdir -p "$WORK/k/home"
  if [ ! -f "$WORK/fresh.state" ]; then
    "$KCTL" --simulate="$WORK/fresh.state" status >/dev/null || return 1
  fi
  if [ ! -d "$WORK/expected" ]; then
    rm -rf "$WORK/s" && mkdir -p "$WORK/s/home" && cp "$WORK/fresh.state" "$WORK/s/state"
  fi
  cp "$WORK/fresh.state" "$WORK/kb.state"
}

# through_kernel ARGS...: korvelctl in k/ with its own home.
through_kernel() { (cd "$WORK/k" && HOME="$WORK/k/home" XDG_STATE_HOME= XDG_DATA_HOME= XDG_CONFIG_HOME= "$KCTL" "$@"); }
simulated() { (cd "$WORK/s" && HOME="$WORK/s/home" XDG_STATE_HOME= XDG_DATA_HOME= XDG_CONFIG_HOME= "$KCTL" --simulate="$WORK/s/state" "$@"); }

# same "ARGS;ARGS;...": each command through the kernel and on the virtual keyboard, with the
# same exit code (0) and the same output. Every layout runs the same commands from the same
# fresh keyboard, so the virtual keyboard's side is run once and kept (in $WORK/expected).
same() {
  local step k s krc src key i=0
  IFS=';' read -ra steps <<<"$1"
  for step in "${steps[@]}"; do
    i=$((i + 1))
    # shellcheck disable=SC2086
    k=$(through_kernel $step 2>&1)
    krc=$?
    key="$WORK/expected/$(echo "$1 #$i" | md5sum | cut -c1-16)"
    if [ -f "$key.rc" ]; then
      s=$(cat "$key.out")
      src=$(cat "$key.rc")
    else
      # shellcheck disable=SC2086
      s=$(simulated $step 2>&1)
      src=$?
      mkdir -p "$WORK/expected"
      printf '%s' "$s" >"$key.out"
      echo "$src" >"$key.rc"
    fi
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
  "$KCTL" monitor --count 5 >"$out" 2>"$WORK/monitor.err" &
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
  wait_for 10 sh -c "! kill -0 $pid 2>/dev/null" || { kill $pid; fails "monitor did not end after 5 lines: $(cat "$out")"; }
  wait $pid || fails "monitor exit $?: $(cat "$WORK/monitor.err")"
  local want=$'attach\nevent 767 (bank switch)\nbank B\nevent 1025 (lighting changed on the keyboard)\nremoval'
  [ "$(cat "$out")" = "$want" ] || fails "monitor printed: $(cat "$out")"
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
  # Last: it unplugs the keyboard.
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

# A keyboard that falls silent in the middle of a restore: exit 4, naming the part that was
# being written and what the keyboard holds now.
check_silent_restore() {
  bad_input "fault silent after 15" 4 \
    "^korvelctl: writing the key table of profile .*: .*(no fitting answer|did not answer).*; .*run the restore again" \
    restore "$M_KBP"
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
  # As on the virtual keyboard: no keyboard (3), whether the write or the count found it gone.
  [ $rc -eq 3 ] || fails "restore: exit $rc (want 3): $out"
  echo "$out" | grep -qE "^korvelctl: writing .*: .*; .*run the restore again" ||
    fails "restore: the message does not say what was written: $out"
  echo "$out" | grep -q "written to the keyboard" && fails "restore reported success: $out"
  kb kb plug || fails "plug failed"
  wait_keyboard kb || fails "the keyboard did not come back"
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
  wait_for 20 grep -q '^removal' "$out" || { kill $pid || { wait $pid; echo "monitor ended with $?"; }; fails "no removal: $(cat "$out")"; }
  t0=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
  # Not a wait for an event: the time over which a spinning thread would show.
  sleep 1
  t1=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
  kill $pid
  wait $pid 2>/dev/null
  kb kb plug
  wait_keyboard kb
  # Clock ticks (1/100 s): half a second of processor time in one second is a spin.
  [ $((t1 - t0)) -lt 50 ] || fails "korvelctl monitor used $((t1 - t0)) ticks in the second after the removal"
}

# Each fault check starts with the keyboard plugged in and behaving, whatever the one before
# left.
fault_check() {
  check "$1" eval "kb kb clear; [ -n \"\$(hidraw_of kb)\" ] || { kb kb plug && wait_keyboard kb; }; $2"
}

check_bad_input() {
  wanted faults || return 0
  fresh_pair
  keyboard_start kb KVM-faults apart dummy_udc.0 --state "$WORK/kb.state" || { check "faults: keyboard" fails "no keyboard"; return; }
  fault_check "faults: silence mid-backup" check_silent_backup
  fault_check "faults: silence mid-restore" check_silent_restore
  fault_check "faults: another command byte" 'bad_input "fault wrong-command count 3" 4 "no fitting answer|did not answer|no answer" status'
  fault_check "faults: status 0xFF" 'check_refusal_unchanged "fault ff count 3" "refused"'
  fault_check "faults: status 0xFE" 'check_refusal_unchanged "fault fe count 3" "refused|transfer"'
  fault_check "faults: unplug mid-restore" check_unplug_mid_restore
  fault_check "faults: no spin after removal" check_no_spin_on_removal
  keyboard_stop kb
}

# --- udev, the rule and the seat user ---------------------------------------------------------

RULE=/usr/lib/udev/rules.d/70-korvel-keydeck.rules

replug() {
  kb kb unplug || fails "unplug failed"
  wait_gone kb || fails "the keyboard did not go"
  kb kb plug || fails "plug failed"
  wait_keyboard kb || fails "the keyboard did not come back"
}

seat() { as_user $SEAT_UID "$KCTL" "$@"; }

# Where every udev check starts, whatever the one before left: the rule installed, udevd
# running, the seat user's session active, the keyboard plugged in with its ACLs.
udev_baseline() {
  local changed=0
  [ -f "$RULE" ] || { mv "$WORK/rule.saved" "$RULE" 2>/dev/null || mv /usr/local/lib/udev/rules.d/70-korvel-keydeck.rules "$RULE"; changed=1; }
  rm -f /usr/local/lib/udev/rules.d/70-korvel-keydeck.rules
  [ -f /etc/udev/rules.d/60-korvel-vm-late.rules ] && { rm /etc/udev/rules.d/60-korvel-vm-late.rules; changed=1; }
  udev_running || { udev_start; changed=1; }
  grep -q "ACTIVE_UID=$SEAT_UID$" /run/systemd/seats/seat0 2>/dev/null || { seat_active $SEAT_UID; changed=1; }
  [ -z "$(hidraw_of kb)" ] && { kb kb plug; changed=1; }
  local i n
  for i in 1 2 3; do
    n=$(node_on_interface kb $i)
    [ -n "$n" ] && as_user $SEAT_UID test -w "$n" || changed=1
  done
  if [ $changed = 1 ]; then
    udevadm control --reload
    wait_keyboard kb
    udevadm trigger --subsystem-match=hidraw --action=change && udevadm settle
  fi
}

# udev_check NAME FUNCTION: a check of the udev group, from the baseline.
udev_check() { check "$1" eval "udev_baseline; $2"; }

check_seat_user() {
  local out
  out=$(seat status 2>&1) || fails "the seat user's status: $out"
  [ "$out" = "$("$KCTL" --simulate="$WORK/fresh.state" status)" ] || fails "status as the seat user: $out"
  # The typing interface stays closed; the channels open for reading and writing.
  local typing
  typing=$(node_on_interface kb 0)
  [ -n "$typing" ] || fails "no node on interface 0"
  as_user $SEAT_UID test -r "$typing" && fails "the seat user may read the typing interface $typing"
  for i in 1 2 3; do
    n=$(node_on_interface kb $i)
    as_user $SEAT_UID test -r "$n" -a -w "$n" || fails "the seat user may not open $n (interface $i)"
  done
  # Nobody else gets in.
  as_user $OTHER_UID "$KCTL" status >/dev/null 2>&1 && fails "another user could use the keyboard"
  return 0
}

check_doctor_well() {
  local out
  out=$(seat doctor 2>&1) || fails "doctor (exit $?): $out"
  echo "$out" | grep -q "All is well" || fails "doctor: $out"
  # One rule (Debian 12 has /lib as /usr/lib), interfaces in decimal.
  [ "$(echo "$out" | grep -c '^udev rule:')" = 1 ] || fails "doctor lists the rule more than once: $out"
  echo "$out" | grep -q "hidden by" && fails "doctor: $out"
  echo "$out" | grep -qE "  interface 0  typing" || fails "doctor: no typing interface 0: $out"
  echo "$out" | grep -qE "  interface 2  command" || fails "doctor: no command interface 2: $out"
  return 0
}

# The seat user's korvelctl fails with exit 4 and one line that names the permission problem
# and sends to doctor once.
seat_locked_out() {
  local out rc
  out=$(seat status 2>&1)
  rc=$?
  [ $rc = 4 ] || fails "status as the seat user: exit $rc (want 4): $out"
  echo "$out" | grep -q "permission denied" || fails "status: $out"
  [ "$(echo "$out" | grep -o "korvelctl doctor" | wc -l)" = 1 ] || fails "the doctor hint is not there once: $out"
}

# seat_doctor_says PATTERN...: doctor as the seat user ends with 4 and says each PATTERN.
seat_doctor_says() {
  local out rc p
  out=$(seat doctor 2>&1)
  rc=$?
  [ $rc = 4 ] || fails "doctor: exit $rc (want 4): $out"
  for p in "$@"; do echo "$out" | grep -qE -- "$p" || fails "doctor does not say '$p': $out"; done
}

check_no_rule() {
  mv "$RULE" "$WORK/rule.saved" && udevadm control --reload && replug
  seat_locked_out
  seat_doctor_says "udev rule 70-korvel-keydeck.rules: not installed" "To fix it, run:" \
    "sudo apt install" "udevadm trigger"
  mv "$WORK/rule.saved" "$RULE" && udevadm control --reload
  # The doctor's own command brings the access.
  udevadm trigger --subsystem-match=hidraw --action=change && udevadm settle
  seat status >/dev/null || fails "no access after installing the rule and triggering"
}

# Rules run again on a change event: what the keyboard's nodes get then is what a plug gives
# (but an ACL given before stays: only a replug takes it away).
retrigger() {
  udevadm control --reload && udevadm trigger --subsystem-match=hidraw --action=change &&
    udevadm settle || fails "the trigger failed"
}

check_rule_in_usr_local() {
  # Debian 12's udev reads /usr/local/lib/udev/rules.d; doctor tells from udev's work, not
  # from a list of folders.
  mkdir -p /usr/local/lib/udev/rules.d
  mv "$RULE" /usr/local/lib/udev/rules.d/ && retrigger
  local out
  out=$(seat doctor 2>&1)
  local rc=$?
  mv /usr/local/lib/udev/rules.d/70-korvel-keydeck.rules "$RULE"
  udevadm control --reload
  [ $rc = 0 ] || fails "doctor with the rule in /usr/local (exit $rc): $out"
  echo "$out" | grep -q "^udev rule: /usr/local/lib/udev/rules.d/70-korvel-keydeck.rules$" ||
    fails "doctor: $out"
}

check_another_seat_user() {
  seat_active $OTHER_UID
  retrigger
  seat_locked_out
  seat_doctor_says "active local session at seat0 only \(now other" "sudo setfacl -m u:seat:rw"
  as_user $OTHER_UID "$KCTL" status >/dev/null || fails "the active user could not use the keyboard"
  seat_active $SEAT_UID
}

check_node_without_acl() {
  # The seat changed hands without udev hearing of it: the node's ACL is the other user's.
  seat_active $OTHER_UID
  retrigger
  seat_active $SEAT_UID
  seat_locked_out
  seat_doctor_says "no ACL for you yet" "udevadm control --reload && sudo udevadm trigger"
  udevadm trigger --subsystem-match=hidraw --action=change && udevadm settle
  seat status >/dev/null || fails "no access after the trigger doctor gave"
}

# Without udevd (a container): korvelctl notices a plug from the kernel's own events, the
# nodes are root's, and doctor says udev is not running.
check_no_udev() {
  udev_stop
  local out="$WORK/noudev.out" pid
  kb kb unplug
  wait_gone kb
  "$KCTL" monitor --wait --count 1 >"$out" 2>&1 &
  pid=$!
  kb kb plug
  wait_for 20 grep -q '^attach' "$out" || { udev_start; fails "no attach without udevd: $(cat "$out")"; }
  wait $pid
  seat_locked_out
  seat_doctor_says "udev: not running here"
  udev_start
  replug
}

# The keyboard's consumer and status nodes (interfaces 1 and 3, around the command node on 2)
# get their ACL seconds after the command node: a running program must end up with them open
# (events, the status word) after a replug. The consumer node is there, without its ACL, when
# udev is done with the command node.
check_replug_race() {
  local out="$WORK/race.out" pid
  printf '%s\n' 'SUBSYSTEM=="hidraw", ACTION=="add", ATTRS{idVendor}=="0c45", ATTRS{bInterfaceNumber}=="0[13]", IMPORT{program}="/bin/sleep 2"' \
    >/etc/udev/rules.d/60-korvel-vm-late.rules
  udevadm control --reload
  seat monitor --count 6 >"$out" 2>&1 &
  pid=$!
  wait_for 20 grep -q '^attach' "$out" || fails "no attach: $(cat "$out")"
  # A bank switch first: the status word it sends stands, and goes to the keyboard again
  # whenever it comes back.
  kb kb event bank || fails "the bank event was not taken"
  wait_for 10 grep -q '^bank B' "$out" || fails "no bank B: $(cat "$out")"
  kb kb mark race
  replug
  rm /etc/udev/rules.d/60-korvel-vm-late.rules
  udevadm control --reload
  wait_for 20 eval "[ \$(grep -c '^attach' '$out') -eq 2 ]" || fails "no attach after the replug: $(cat "$out")"
  # The status word reaches the keyboard once its node may be opened.
  wait_for 20 eval "log_since kb race | sed -n '/^plug/,\$p' | grep -q '^s 05 03'" ||
    fails "no status word after the replug: $(log_since kb race | grep -v '^[<>]'); open: $(ls -l /proc/$(pgrep -n -u $SEAT_UID korvelctl)/fd | grep -o '/dev/hidraw[0-9]*' | tr '\n' ' ') $(ls -l /dev/hidraw*)"
  kb kb event lighting || fails "the event was not taken"
  wait_for 10 grep -q '^event 1025' "$out" || fails "no event after the replug: $(cat "$out")"
  wait $pid
}

check_udev() {
  wanted udev || return 0
  keyboard_start kb KVM-udev apart dummy_udc.0 || { check "udev: keyboard" fails "no keyboard"; return; }
  udev_check "udev: seat user" check_seat_user
  udev_check "udev: doctor, all is well" check_doctor_well
  udev_check "udev: no rule" check_no_rule
  udev_check "udev: rule in /usr/local" check_rule_in_usr_local
  udev_check "udev: another user at the seat" check_another_seat_user
  udev_check "udev: node without ACL" check_node_without_acl
  udev_check "udev: replug race" check_replug_race
  udev_check "udev: no udevd" check_no_udev
  udev_baseline
  keyboard_stop kb
}

# --- two keyboards ---------------------------------------------------------------------------

reports_of() { "$GK" --send "$WORK/$1.sock" reports | awk '{ print $2 }'; }

check_distinct_serials() {
  local out rc a b
  [ "$("$KCTL" devices | grep -c '^/dev/hidraw')" = 2 ] || fails "devices: $("$KCTL" devices 2>&1)"
  out=$("$KCTL" status 2>&1)
  rc=$?
  [ $rc = 2 ] && echo "$out" | grep -q "2 keyboards are attached" || fails "status with two keyboards: exit $rc: $out"
  a=$(reports_of kbA)
  b=$(reports_of kbB)
  "$KCTL" --device kvm-b profile 2 >/dev/null || fails "--device kvm-b profile 2 failed"
  [ "$(reports_of kbA)" = "$a" ] || fails "keyboard A was written to"
  [ "$(reports_of kbB)" -gt "$b" ] || fails "keyboard B got nothing"
  local node
  node=$("$KCTL" devices --json | grep -o '"path": "[^"]*"' | head -n 1 | cut -d'"' -f4)
  "$KCTL" --device "$node" profile >/dev/null || fails "--device $node failed"
}

check_equal_serials() {
  local out rc nodeA
  out=$("$KCTL" --device KVM-A status 2>&1)
  rc=$?
  [ $rc = 2 ] || fails "--device KVM-A: exit $rc (want 2): $out"
  echo "$out" | grep -q "2 keyboards match --device KVM-A" || fails "--device KVM-A: $out"
  [ "$(echo "$out" | grep -o '/dev/hidraw[0-9]*' | sort -u | wc -l)" -ge 2 ] || fails "not both listed: $out"
  nodeA=$(node_on_interface kbA 1)
  local a b
  a=$(reports_of kbA)
  b=$(reports_of kbB)
  "$KCTL" --device "$nodeA" status >/dev/null || fails "--device $nodeA failed"
  [ "$(reports_of kbA)" -gt "$a" ] && [ "$(reports_of kbB)" = "$b" ] || fails "--device $nodeA did not pick keyboard A"
}

check_two_keyboards() {
  wanted two || return 0
  keyboard_start kbA KVM-A combined dummy_udc.0 && keyboard_start kbB KVM-B combined dummy_udc.1 ||
    { check "two: keyboards" fails "no two keyboards"; keyboard_stop kbA; keyboard_stop kbB; return; }
  check "two: distinct serials" check_distinct_serials
  # Keyboard B comes back with A's serial number.
  kb kbB unplug && wait_gone kbB && echo KVM-A >"$GADGETS/kbB/strings/0x409/serialnumber" &&
    kb kbB plug && wait_keyboard kbB || check "two: keyboards" fails "keyboard B did not come back"
  check "two: equal serials" check_equal_serials
  keyboard_stop kbA
  keyboard_stop kbB
}

# --- two programs on one keyboard ------------------------------------------------------------

# The brackets (begin 01 ... end 02) of the command reports a keyboard received since a mark
# never nest: each group ends before the next begins.
brackets_apart() {
  log_since kb "$1" | awk '$1 == ">" {
      if ($5 == "01") { if (open) { print "a begin inside another group (report " NR ")"; bad = 1; exit } open = 1 }
      if ($5 == "02") { if (!open) { print "an end without its begin (report " NR ")"; bad = 1; exit } open = 0 }
    } END { exit bad }'
}

check_two_programs() {
  local a="$WORK/long.out" b="$WORK/short.out" pid rc
  kb kb mark two-programs
  "$KCTL" restore --verify "$WORK/big.kbp" >"$a" 2>&1 &
  pid=$!
  # Once the long restore is writing the macro area, inside its group, the other program
  # changes the lighting and the rate.
  wait_for 20 eval "log_since kb two-programs | grep -q '^> .. .. .. 0A '" || fails "the restore did not start"
  { "$KCTL" lighting set mode=static && "$KCTL" rate 1; } >"$b" 2>&1 || fails "lighting set / rate: $(cat "$b")"
  wait $pid
  rc=$?
  [ $rc = 0 ] || fails "the restore (exit $rc): $(cat "$a")"
  grep -q "read back the same" "$a" || fails "the restore: $(cat "$a")"
  brackets_apart two-programs || fails "the groups of the two programs interleaved"
  # What the keyboard holds afterwards is what both asked for.
  local show
  show=$("$KCTL" lighting show 2>&1)
  echo "$show" | grep -q "^mode: 6 " || fails "the keyboard's mode: $show"
  [ "$("$KCTL" lighting show --json | grep -o '"report_rate": [0-9]*')" = "$("$KCTL" --simulate=$WORK/two.state lighting show --json | grep -o '"report_rate": [0-9]*')" ] ||
    fails "the keyboard's report rate: $show"
}

check_two_programs_group() {
  wanted two-programs || return 0
  # A keyboard with the largest macro area and macros that fill it: the restore is long.
  big_state "$WORK/two-kb.state" && big_kbp "$WORK/big.kbp" || { check "two-programs: fixture" fails "no fixtures"; return; }
  # What rate 1 makes of a fresh keyboard's active profile, for the comparison afterwards.
  rm -f "$WORK/two.state"
  "$KCTL" --simulate="$WORK/two.state" rate 1 >/dev/null
  keyboard_start kb KVM-two apart-ids dummy_udc.0 --state "$WORK/two-kb.state" ||
    { check "two-programs: keyboard" fails "no keyboard"; return; }
  if [ "$TWO_PROGRAMS_EXPECTED_TO_FAIL" = 1 ]; then
    expect_failure "two-programs: restore --verify beside lighting set and rate" \
      "needs the cross-process flow lock" check_two_programs
  else
    check "two-programs: restore --verify beside lighting set and rate" check_two_programs
  fi
  keyboard_stop kb
}

# --- the window program beside korvelctl ------------------------------------------------------

# Each korvel runs offscreen (no tray: its window is up) as a user with a home of its own
# (HOME: its trace korvel.trace there). The commands beside it run as the seat user from the
# first korvel's home, as from a terminal of the same desktop session.
KH="$WORK/korvel"
OWN=".local/share/ARDENT KEYDECK/\$Profile0"

# in_home HOME UID COMMAND...: COMMAND as UID with HOME, the XDG folders in it and a runtime
# folder of its own; exec'd all the way down, so it is for subshells and its pid is COMMAND's.
in_home() {
  local home=$1 uid=$2
  shift 2
  exec env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_STATE_HOME="$home/.local/state" XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/.run" \
    QT_QPA_PLATFORM=offscreen setpriv --reuid="$uid" --regid="$uid" --clear-groups -- "$@"
}
beside() { (cd "$KH" && in_home "$KH" $SEAT_UID "$KCTL" "$@"); }

# korvel_start HOME UID: korvel in the background, out of the job table (a check ends its own
# background jobs, and a subshell's job list is its parent's). Its pid goes to HOME.pid and,
# once it ends, its exit code to HOME.rc; its output to HOME.out.
korvel_start() {
  local home=$1 uid=$2
  rm -rf "$home" "$home.pid" "$home.rc" && mkdir -p "$home/.run" && chmod 700 "$home/.run" &&
    chown -R "$uid:$uid" "$home" || return 1
  (
    (in_home "$home" "$uid" "$KORVEL" --trace="$home/korvel.trace") &
    echo $! >"$home.pid"
    wait $!
    echo $? >"$home.rc"
  ) >"$home.out" 2>&1 &
  disown
  wait_for 10 test -s "$home.pid"
}

pid_of() { cat "$1.pid" 2>/dev/null; }

# korvel_stop HOME UID: korvel /Kill, and the running one ends with exit 0.
korvel_stop() {
  local home=$1 uid=$2 pid out rc
  pid=$(pid_of "$home")
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || fails "korvel is not running: $(cat "$home.out")"
  out=$( (in_home "$home" "$uid" timeout 30 "$KORVEL" /Kill) 2>&1)
  rc=$?
  [ $rc = 0 ] || fails "korvel /Kill: exit $rc: $out"
  wait_for 20 test -s "$home.rc" || fails "korvel did not end after /Kill"
  read -r rc <"$home.rc"
  [ "$rc" = 0 ] || fails "korvel ended with $rc after /Kill: $(tail -n 5 "$home.out")"
}

# The groups (begin ... end) in which the korvel of HOME sent its per-key colours: its
# start-up ends with one.
colour_groups() {
  awk '$1 == ">" && $5 == "11" { colours = 1 } $1 == ">" && $5 == "02" && colours { n++; colours = 0 } END { print n + 0 }' "$1/korvel.trace"
}

# korvel_started HOME: the korvel of HOME wrote its own profile file (the keyboard read) and
# ended its start-up.
korvel_started() {
  wait_for 60 test -s "$1/$OWN" ||
    fails "korvel wrote no profile file: $(cat "$1.out"); its trace: $(wc -l <"$1/korvel.trace" 2>&1) lines"
  wait_for 30 eval "[ \$(colour_groups '$1') -ge 1 ]" || fails "korvel's start-up did not end: $(cat "$1.out")"
}

# lighting_read HOME P: the lighting record of profile P (0..2) as the korvel of HOME last read
# it, in the state file's hex form: the answer to korvel's own read of that address (its trace
# also has the answers to other programs' reads, which reach its node too).
lighting_read() {
  local address
  printf -v address '%02X 00' $(($2 * 42))
  awk -v at="$address" '$1 == ">" && $5 == "05" && $7 " " $8 == at { mine = 1; next }
    $1 == "<" && $5 == "05" && $7 " " $8 == at && mine { d = ""; for (i = 10; i < 52; i++) d = d $i; last = d; mine = 0 }
    END { print last }' "$1/korvel.trace"
}

# A memory of the gadget keyboard, in hex, as it saved it last.
kb_memory() {
  local line
  line=$(grep "^$1=" "$WORK/korvel-kb.state")
  echo "${line#*=}"
}

# lighting_shown HOME: the korvel of HOME last read the active profile's lighting as the
# keyboard holds it now.
lighting_shown() {
  kb kb save || return 1
  local status lighting profile
  status=$(kb_memory status)
  profile=$((16#${status:20:2}))
  lighting=$(kb_memory lighting)
  [ "$(lighting_read "$1" $profile)" = "${lighting:$((profile * 84)):84}" ]
}

check_korvel_started() {
  korvel_started "$KH"
  # What a backup of the same fresh keyboard holds.
  cp "$WORK/fresh.state" "$WORK/korvel-fresh.state"
  "$KCTL" --simulate="$WORK/korvel-fresh.state" backup "$WORK/korvel-fresh.kbp" >/dev/null || fails "no backup of a fresh keyboard"
  cmp "$KH/$OWN" "$WORK/korvel-fresh.kbp" || fails "korvel's profile file is not what the keyboard holds"
}

# korvel reads the lighting (a lighting-changed event from the keyboard) and the keyboard
# keeps quiet four times inside that group, so korvel holds the keyboard for four seconds:
# a command that starts meanwhile waits, says so (after a second of waiting), and then goes
# through whole. Four, not fewer: the command must reach the keyboard's lock with time to spare
# for that second on a loaded machine.
check_command_waits_for_korvel() {
  local out="$WORK/waits.out" rc
  kb kb mark waits
  # After korvel's status read and begin: its first two lighting reads are answered at the
  # third attempt.
  kb kb fault silent after 2 count 2 && kb kb fault silent after 5 count 2 || fails "the faults were not taken"
  kb kb event lighting || fails "the event was not taken"
  wait_for 20 eval "log_since kb waits | grep -q '^> .. .. .. 05 '" || fails "korvel did not read the lighting"
  beside rate 2 >"$out" 2>&1
  rc=$?
  [ $rc = 0 ] || fails "rate 2 beside korvel's flow (exit $rc): $(cat "$out")"
  grep -q "^korvelctl: waiting for the keyboard /dev/hidraw[0-9]*, which another program is using$" "$out" ||
    fails "rate 2 did not say that it waits: $(cat "$out")"
  brackets_apart waits || fails "korvelctl's group came inside korvel's"
  [ "$(log_since kb waits | grep -c '^> .. .. .. 05 ')" -ge 6 ] || fails "korvel's lighting read was cut short"
}

# Another program restores a profile file other than what korvel read and changes the lighting
# and the rate: korvel's own file and its lighting follow the keyboard.
check_korvel_follows() {
  local out="$WORK/beside.out"
  kb kb mark beside
  beside restore --verify "$M_KBP" >"$out" 2>&1 || fails "restore beside korvel (exit $?): $(cat "$out")"
  grep -q "read back the same" "$out" || fails "restore: $(cat "$out")"
  beside lighting set mode=static >"$out" 2>&1 && beside rate 1 >>"$out" 2>&1 ||
    fails "lighting set / rate beside korvel: $(cat "$out")"
  brackets_apart beside || fails "the groups of korvel and korvelctl interleaved"
  beside backup "$KH/after.kbp" >"$out" 2>&1 || fails "backup: $(cat "$out")"
  cmp -s "$KH/after.kbp" "$WORK/korvel-fresh.kbp" && fails "the restore changed nothing"
  wait_for 15 cmp -s "$KH/$OWN" "$KH/after.kbp" || fails "korvel's profile file is not what the keyboard holds after the restore"
  local fresh
  fresh=$(grep '^lighting=' "$WORK/fresh.state")
  kb kb save || fails "the gadget keyboard did not save its state"
  [ "$(kb_memory lighting)" != "${fresh#*=}" ] || fails "lighting set and rate changed nothing"
  wait_for 15 lighting_shown "$KH" ||
    fails "korvel did not read the new lighting and rate: it read $(lighting_read "$KH" 0 | cut -c1-40)..., the keyboard holds $(kb_memory lighting | cut -c1-40)..."
}

# A second window program on the keyboard, of another user (root here): each reads what the
# other and a command change, and writes nothing back for it, so the keyboard falls quiet (two
# that wrote back would set each other off for ever).
check_two_windows() {
  local k2="$WORK/korvel-root" a b
  korvel_start "$k2" 0 || fails "the second korvel did not start"
  korvel_started "$k2"
  cmp -s "$k2/$OWN" "$KH/after.kbp" || fails "the second korvel's profile file is not what the keyboard holds"
  beside rate 3 >/dev/null 2>&1 || fails "rate 3 beside two korvels failed"
  wait_for 15 lighting_shown "$KH" && wait_for 15 lighting_shown "$k2" ||
    fails "the two korvels did not both read the new rate"
  a=$(reports_of kb)
  # Not a wait for an event: the time over which two programs setting each other off would show.
  nap 1
  b=$(reports_of kb)
  [ "$a" = "$b" ] || fails "the keyboard got $((b - a)) reports in the second after both had read it"
  korvel_stop "$k2" 0
}

check_korvel_group() {
  wanted korvel || return 0
  # A build without the window program (KORVEL_BUILD_GUI=OFF); run_vm.sh says so.
  [ -x "$KORVEL" ] || return 0
  [ -f "$WORK/fresh.state" ] || "$KCTL" --simulate="$WORK/fresh.state" status >/dev/null
  cp "$WORK/fresh.state" "$WORK/korvel-kb.state"
  keyboard_start kb KVM-korvel apart-ids dummy_udc.0 --state "$WORK/korvel-kb.state" ||
    { check "korvel: keyboard" fails "no keyboard"; return; }
  korvel_start "$KH" $SEAT_UID || { check "korvel: start" fails "korvel did not start"; keyboard_stop kb; return; }
  check "korvel: its start-up read through the kernel" check_korvel_started
  check "korvel: a command waits for korvel's flow" check_command_waits_for_korvel
  kb kb clear
  check "korvel: its view follows restore, lighting set and rate of another program" check_korvel_follows
  check "korvel: two window programs on one keyboard" check_two_windows
  check "korvel: /Kill ends it with exit 0" korvel_stop "$KH" $SEAT_UID
  # Kept for a look after the run.
  mkdir -p /vmout/logs
  local home pid
  for home in "$KH" "$WORK/korvel-root"; do
    cp "$home/korvel.trace" "/vmout/logs/$(basename "$home").trace" 2>/dev/null
    cp "$home.out" "/vmout/logs/$(basename "$home").out" 2>/dev/null
    pid=$(pid_of "$home")
    [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && kill -9 "$pid"
  done
  keyboard_stop kb
}

# No keyboard plugged in, and no rule: doctor gives the commands for what it found, and offers
# the virtual keyboard as a command that runs.
check_doctor_no_keyboard() {
  local out rc
  mv "$RULE" "$WORK/rule.saved"
  out=$(as_user $SEAT_UID "$KCTL" doctor 2>&1)
  rc=$?
  mv "$WORK/rule.saved" "$RULE"
  [ $rc = 3 ] || fails "doctor: exit $rc (want 3): $out"
  echo "$out" | grep -q "^To fix it, run:" && echo "$out" | grep -q "sudo apt install" ||
    fails "doctor gives no commands for the missing rule: $out"
  local try
  try=$(echo "$out" | grep -o "korvelctl --simulate[^;)]*" | head -n 1)
  [ -n "$try" ] || fails "doctor does not offer the virtual keyboard: $out"
  # shellcheck disable=SC2086
  (cd "$WORK" && HOME=/home/$SEAT_USER as_user $SEAT_UID ${try/korvelctl/$KCTL} >/dev/null 2>&1) ||
    fails "'$try', as doctor offers it, fails"
}

run_all_checks() {
  make_fixtures
  wanted doctor && check "doctor: no keyboard" check_doctor_no_keyboard
  local layout
  for layout in apart apart-ids combined; do
    check_layout "$layout"
  done
  check_bad_input
  check_udev
  check_two_keyboards
  check_two_programs_group
  check_korvel_group
}
