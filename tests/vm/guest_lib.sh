# Helpers of the kernel test's guest (sourced by guest.sh): the guest's set-up, USB gadget
# keyboards, udev, the seat user, waiting for things to happen, and the check framework.

KCTL="$KORVEL_BUILD/bin/korvelctl"
KORVEL="$KORVEL_BUILD/bin/korvel"
GK="$KORVEL_BUILD/bin/korvel-gadget-keyboard"
GADGETS=/sys/kernel/config/usb_gadget
WORK=/tmp/korvel-vm
SEAT_USER=seat
SEAT_UID=1000
OTHER_UID=1001
RESULTS=/vmout/results

log() { echo "guest $(cut -d" " -f1 /proc/uptime): $*"; }

# --- the guest's set-up ----------------------------------------------------------------------

guest_setup() {
  mkdir -p "$WORK"
  # udev, its seat rules and kmod from the unpacked packages, into the guest's own root.
  local r="$KORVEL_VM/root"
  mkdir -p /usr/lib/udev /etc/udev
  cp -a "$r/lib/udev/." /usr/lib/udev/
  cp -a "$r/etc/udev/." /etc/udev/
  cp "$r/bin/udevadm" /usr/bin/udevadm
  ln -sf /usr/bin/udevadm /usr/lib/systemd/systemd-udevd
  cp "$r/bin/kmod" /usr/bin/kmod
  for t in modprobe insmod rmmod depmod lsmod modinfo; do ln -sf /usr/bin/kmod "/usr/sbin/$t"; done
  mkdir -p "/usr/lib/modules/$KORVEL_KVER"
  mount --bind "$KORVEL_VM/kernel/lib/modules/$KORVEL_KVER" "/usr/lib/modules/$KORVEL_KVER"

  modprobe configfs && mount -t configfs none /sys/kernel/config
  # Two emulated USB controllers: two keyboards at once.
  modprobe dummy_hcd num=2 && modprobe libcomposite && modprobe usb_f_hid &&
    modprobe usbhid && modprobe hid-generic || log "loading the USB modules failed"

  # The seat user who runs korvel and korvelctl, and another one.
  echo "$SEAT_USER:x:$SEAT_UID:$SEAT_UID:seat user:/home/$SEAT_USER:/bin/bash" >>/etc/passwd
  echo "$SEAT_USER:x:$SEAT_UID:" >>/etc/group
  echo "other:x:$OTHER_UID:$OTHER_UID:another user:/home/other:/bin/bash" >>/etc/passwd
  echo "other:x:$OTHER_UID:" >>/etc/group
  mkdir -p /home/$SEAT_USER /home/other
  chown $SEAT_UID:$SEAT_UID /home/$SEAT_USER
  chown $OTHER_UID:$OTHER_UID /home/other
  seat_active $SEAT_UID

  # The project's udev rule and helper, installed as the package installs them.
  cmake -DCMAKE_INSTALL_PREFIX=/usr -P "$KORVEL_BUILD/src/hid/cmake_install.cmake" >/dev/null &&
    cmake -DCMAKE_INSTALL_PREFIX=/usr -P "$KORVEL_BUILD/packaging/cmake_install.cmake" >/dev/null ||
    log "installing the rule failed"
  udev_start
}

# The user at seat0 (the uaccess builtin gives the ACL to this uid).
seat_active() {
  mkdir -p /run/systemd/seats
  printf 'IS_SEAT0=1\nCAN_MULTI_SESSION=1\nACTIVE=c1\nACTIVE_UID=%s\nSESSIONS=c1\nUIDS=%s\n' \
    "$1" "$1" >/run/systemd/seats/seat0
}

udev_start() {
  /usr/lib/systemd/systemd-udevd --daemon --resolve-names=never >/dev/null 2>&1
  wait_for 10 test -S /run/udev/control || log "udevd did not start"
}

udev_stop() {
  udevadm control --exit 2>/dev/null
  wait_for 10 sh -c '! pgrep -x systemd-udevd >/dev/null && ! pgrep -x udevadm >/dev/null'
  # What a system without udev has: no control socket, no database.
  rm -rf /run/udev
}

udev_running() { [ -S /run/udev/control ]; }

# --- waiting ---------------------------------------------------------------------------------

# wait_for SECONDS COMMAND...: until COMMAND succeeds; 1 when the time ran out. Checks every
# 20 ms, so a loaded machine makes it slower, not flaky.
wait_for() {
  local limit=$1 start
  shift
  start=$(date +%s%N)
  until "$@"; do
    [ $(( ($(date +%s%N) - start) / 1000000 )) -ge $((limit * 1000)) ] && return 1
    sleep 0.02
  done
}

# The hidraw nodes of the keyboard with USB serial $1, "/dev/hidrawN" one a line, by name.
hidraw_of() {
  local h dev
  for h in /sys/class/hidraw/hidraw*; do
    [ -e "$h" ] || continue
    dev=$(readlink -f "$h/device")
    # .../usbN/N-1/N-1:1.I/0003:0C45:8520.000X: the USB device is two levels up.
    [ "$(cat "$dev/../../serial" 2>/dev/null)" = "$1" ] && echo "/dev/${h##*/}"
  done | sort -V
}

# Until the keyboard with serial $1 has $2 hidraw nodes and udev (if it runs) is done with them.
wait_keyboard() {
  wait_for 20 eval "[ \$(hidraw_of '$1' | wc -l) -eq $2 ]" || { log "keyboard $1: no $2 nodes"; return 1; }
  log "nodes there"
  for n in $(hidraw_of "$1"); do wait_for 10 test -c "$n" || return 1; done
  if udev_running; then udevadm settle --timeout=20 || return 1; fi
  log "settled"
}

# Until the keyboard with serial $1 has no hidraw node left.
wait_gone() {
  wait_for 20 eval "[ -z \"\$(hidraw_of '$1')\" ]" || return 1
  if udev_running; then udevadm settle --timeout=20; fi
}

# --- gadget keyboards ------------------------------------------------------------------------

# gadget_make NAME UDC SERIAL LAYOUT: a USB keyboard 0c45:8520 with a boot keyboard on
# interface 0 and the three channels in LAYOUT:
#   apart      command, consumer and status each on its own interface (1, 2, 3), no report ids
#   apart-ids  the same with report ids
#   combined   all three on interface 1, with report ids
# It is not plugged in yet (gadget_plug). Sets G_NODES to its /dev/hidgN nodes for the tool.
gadget_make() {
  local name=$1 udc=$2 serial=$3 layout=$4 g="$GADGETS/$1"
  mkdir "$g" || return 1
  echo 0x0c45 >"$g/idVendor"
  echo 0x8520 >"$g/idProduct"
  echo 0x0200 >"$g/bcdUSB"
  mkdir "$g/strings/0x409"
  echo "$serial" >"$g/strings/0x409/serialnumber"
  echo "Korvel tests" >"$g/strings/0x409/manufacturer"
  echo "gadget keyboard" >"$g/strings/0x409/product"
  mkdir "$g/configs/c.1"
  echo 100 >"$g/configs/c.1/MaxPower"
  echo "$udc" >"$WORK/$name.udc"
  hid_function "$g" boot 1 1 8 boot || return 1
  local ids=
  case "$layout" in
    apart | apart-ids)
      [ "$layout" = apart-ids ] && ids=--ids
      hid_function "$g" command 0 0 64 command $ids &&
        hid_function "$g" consumer 0 0 64 consumer $ids &&
        hid_function "$g" status 0 0 64 status $ids || return 1
      G_NODES="$(hidg_of "$g" command) $(hidg_of "$g" consumer) $(hidg_of "$g" status)"
      ;;
    combined)
      hid_function "$g" combined 0 0 64 combined || return 1
      G_NODES="$(hidg_of "$g" combined)"
      ;;
    *) log "unknown layout $layout"; return 1 ;;
  esac
  G_IDS=$ids
}

# hid_function GADGET NAME PROTOCOL SUBCLASS LENGTH DESCRIPTOR [--ids]: one usb_f_hid function,
# linked in order, so it gets the next interface number.
hid_function() {
  local f="$1/functions/hid.$2"
  mkdir "$f" || return 1
  echo "$3" >"$f/protocol"
  echo "$4" >"$f/subclass"
  echo "$5" >"$f/report_length"
  "$GK" --descriptor "$6" ${7:-} >"$f/report_desc" || return 1
  ln -s "$f" "$1/configs/c.1/"
}

hidg_of() { echo "/dev/hidg$(cut -d: -f2 "$1/functions/hid.$2/dev")"; }

gadget_plug() { cat "$WORK/$1.udc" >"$GADGETS/$1/UDC"; }

# gadget_remove NAME: unplugged and taken apart, so its hid functions are free again.
gadget_remove() {
  local g="$GADGETS/$1" f
  [ -d "$g" ] || return 0
  echo "" >"$g/UDC" 2>/dev/null
  for f in "$g"/configs/c.1/hid.*; do [ -L "$f" ] && rm "$f"; done
  rmdir "$g"/configs/c.1/strings/* 2>/dev/null
  rmdir "$g/configs/c.1"
  for f in "$g"/functions/*; do rmdir "$f"; done
  rmdir "$g/strings/0x409"
  rmdir "$g"
}

# keyboard_start NAME SERIAL LAYOUT UDC [TOOL OPTIONS...]: makes, plugs and plays a gadget
# keyboard on the emulated controller UDC (dummy_udc.0 or .1) and waits until the host has its
# nodes. Its control socket is $WORK/NAME.sock, its log $WORK/NAME.log.
keyboard_start() {
  local name=$1 serial=$2 layout=$3 udc=$4
  shift 4
  gadget_make "$name" "$udc" "$serial" "$layout" || return 1
  gadget_plug "$name" || return 1
  log "plugged"
  : >"$WORK/$name.log"
  local pid
  # shellcheck disable=SC2086
  pid=$("$GK" --daemon --control "$WORK/$name.sock" --log "$WORK/$name.log" \
    --udc "$GADGETS/$name/UDC" $G_IDS "$@" $G_NODES) || return 1
  echo "$pid" >"$WORK/$name.pid"
  local count=4
  [ "$layout" = combined ] && count=2
  echo "$count" >"$WORK/$name.nodes"
  echo "$serial" >"$WORK/$name.serial"
  wait_keyboard "$serial" "$count"
}

# keyboard_stop NAME: the keyboard tool ends (saving its state file) and the gadget goes.
keyboard_stop() {
  local pid
  pid=$(cat "$WORK/$1.pid" 2>/dev/null)
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null
    wait_for 10 sh -c "! kill -0 $pid 2>/dev/null"
  fi
  rm -f "$WORK/$1.pid"
  # Kept for a look after the run: /vmout/logs/NAME-SERIAL.log.
  mkdir -p /vmout/logs
  cp "$WORK/$1.log" "/vmout/logs/$1-$(cat "$WORK/$1.serial" 2>/dev/null).log" 2>/dev/null
  gadget_remove "$1"
  [ -f "$WORK/$1.serial" ] && wait_gone "$(cat "$WORK/$1.serial")"
  return 0
}

# kb NAME WORD...: a control line to keyboard NAME; fails unless it answers ok.
kb() {
  local name=$1
  shift
  "$GK" --send "$WORK/$name.sock" "$@" >/dev/null
}

# --- running programs as the seat user -------------------------------------------------------

# as_user UID COMMAND...: runs with that user's ids, a home and runtime folder of its own.
as_user() {
  local uid=$1
  shift
  local home=/home/$(getent passwd "$uid" | cut -d: -f1)
  mkdir -p "/run/user/$uid" && chown "$uid:$uid" "/run/user/$uid" && chmod 700 "/run/user/$uid"
  HOME=$home XDG_RUNTIME_DIR=/run/user/$uid setpriv --reuid="$uid" --regid="$uid" \
    --clear-groups -- "$@"
}

# --- checks ----------------------------------------------------------------------------------

# wanted GROUP: whether the checks of GROUP run (run_vm.sh BUILD SRC GROUP... runs only those).
wanted() { [ -z "${KORVEL_ONLY:-}" ] || [[ " $KORVEL_ONLY " == *" $1 "* ]]; }

# check NAME FUNCTION [ARGS...]: runs FUNCTION; its output is the reason when it fails.
check() {
  local name=$1 out rc start
  shift
  wanted "${name%%:*}" || return 0
  start=$(date +%s%N)
  # What a check started in the background ends with it.
  out=$(trap 'kill $(jobs -p) 2>/dev/null' EXIT; "$@" 2>&1)
  rc=$?
  local ms=$(( ($(date +%s%N) - start) / 1000000 ))
  if [ $rc -eq 0 ]; then
    echo "ok $name" >>"$RESULTS"
    log "ok $name (${ms} ms)"
  else
    echo "not ok $name: $(echo "$out" | tail -n 6 | tr '\n' '|' | cut -c1-600)" >>"$RESULTS"
    log "FAIL $name (${ms} ms)"
    echo "$out" | sed 's/^/    /'
  fi
}

# expect_failure NAME WHY FUNCTION [ARGS...]: a check known to fail until WHY is done. A
# failure is counted as expected; a pass is reported so the expectation can be dropped.
expect_failure() {
  local name=$1 why=$2 out
  shift 2
  if out=$(trap 'kill $(jobs -p) 2>/dev/null' EXIT; "$@" 2>&1); then
    echo "ok $name" >>"$RESULTS"
    log "ok $name (expected to fail: $why; it passes now)"
  else
    echo "xfail $name: $why" >>"$RESULTS"
    log "xfail $name: $why"
    echo "$out" | sed 's/^/    /'
  fi
}

# fails WHY: prints WHY and ends the check (each check runs in a subshell of its own).
fails() {
  echo "$*"
  exit 1
}
