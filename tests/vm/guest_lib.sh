# Helpers of the kernel test's guest (sourced by guest.sh): the guest's set-up, USB gadget
# keyboards, udev, the seat user, waiting for things to happen, and the check framework.

KCTL="${KORVEL_KORVELCTL:-$KORVEL_BUILD/bin/korvelctl}"
KORVEL="$KORVEL_BUILD/bin/korvel"
GK="$KORVEL_BUILD/bin/korvel-gadget-keyboard"
GADGETS=/sys/kernel/config/usb_gadget
WORK=/tmp/korvel-vm
SEAT_USER=seat
# Ids no account of the host's has.
SEAT_UID=4101
OTHER_UID=4102
RESULTS=/vmout/results

# Starting a process is slow under emulation, so the helpers called often here keep to
# bash's own builtins where they can.

# Seconds since the guest's kernel started.
uptime_s() {
  local up rest
  read -r up rest </proc/uptime
  echo "$up"
}

# To the guest log, also from inside a check (whose own output is its failure reason).
log() { echo "guest $(uptime_s): $*" >&3; }

# A pipe nobody writes to: `read -t` on it is a sleep without a process.
exec 9<> <(:)
nap() { read -r -t "$1" -u 9 _ || return 0; }

now_ms() { local t=${EPOCHREALTIME/./}; echo $((t / 1000)); }

# --- the guest's set-up ----------------------------------------------------------------------

guest_setup() {
  mkdir -p "$WORK/descriptors"
  # The gadget functions' report descriptors, ours, from the collection usages.
  local d
  for d in boot command consumer status combined; do
    "$GK" --descriptor $d >"$WORK/descriptors/$d"
    "$GK" --descriptor $d --ids >"$WORK/descriptors/$d--ids"
  done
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
  getent passwd $SEAT_UID | grep -q "^$SEAT_USER:" || log "uid $SEAT_UID is taken on this host"
  chown $SEAT_UID:$SEAT_UID /home/$SEAT_USER
  chown $OTHER_UID:$OTHER_UID /home/other
  local uid
  for uid in $SEAT_UID $OTHER_UID; do
    mkdir -p "/run/user/$uid" && chown "$uid:$uid" "/run/user/$uid" && chmod 700 "/run/user/$uid"
  done
  seat_active $SEAT_UID
  # The checkout may lie in a private folder (root's home is 0700) that the seat user cannot
  # pass, and the seat user's korvel reads its skin from the build: the build is also mounted
  # at a place everyone may reach, and the programs run from there.
  if mkdir -p /opt/korvel-build && mount --bind "$KORVEL_BUILD" /opt/korvel-build; then
    [ "$KCTL" = "$KORVEL_BUILD/bin/korvelctl" ] && KCTL=/opt/korvel-build/bin/korvelctl
    KORVEL=/opt/korvel-build/bin/korvel
  else
    log "cannot mount the build at /opt/korvel-build"
  fi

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
  start=$(now_ms)
  until "$@"; do
    [ $(($(now_ms) - start)) -ge $((limit * 1000)) ] && return 1
    nap 0.02
  done
  return 0
}

# The hidraw nodes of keyboard NAME, "/dev/hidrawN" one a line, or with WITH_INTERFACE=1
# "INTERFACE /dev/hidrawN". Keyboards are told apart by the emulated controller they are
# plugged into (two may share a serial number): dummy_udc.K is dummy_hcd.K's.
hidraw_of() {
  local udc k p rest
  read -r udc <"$WORK/$1.udc"
  k=${udc#dummy_udc.}
  # .../dummy_hcd.K/usbN/N-1/N-1:1.I/0003:0C45:8520.000X/hidraw/hidrawM
  for p in /sys/devices/platform/dummy_hcd."$k"/usb*/*/*:1.*/*/hidraw/hidraw*; do
    [ -e "$p" ] || continue
    if [ "${WITH_INTERFACE:-0}" = 1 ]; then
      rest=${p#*:1.}
      echo "${rest%%/*} /dev/${p##*/}"
    else
      echo "/dev/${p##*/}"
    fi
  done
}

# The hidraw node of keyboard NAME on USB interface $2 (decimal).
node_on_interface() {
  local i n
  while read -r i n; do [ "$i" = "$2" ] && echo "$n"; done < <(WITH_INTERFACE=1 hidraw_of "$1")
}

count_of() {
  local n c=0
  for n in $(hidraw_of "$1"); do c=$((c + 1)); done
  echo $c
}

# Until keyboard NAME has all its hidraw nodes and udev (if it runs) is done with them.
wait_keyboard() {
  local count
  read -r count <"$WORK/$1.nodes"
  wait_for 20 eval "[ \$(count_of '$1') -eq $count ]" || { log "keyboard $1: no $count nodes"; return 1; }
  for n in $(hidraw_of "$1"); do wait_for 10 test -c "$n" || return 1; done
  if udev_running; then udevadm settle --timeout=20 || return 1; fi
}

# Until keyboard NAME has no hidraw node left.
wait_gone() {
  wait_for 20 eval "[ -z \"\$(hidraw_of '$1')\" ]" || return 1
  if udev_running; then udevadm settle --timeout=20; fi
}

# --- gadget keyboards ------------------------------------------------------------------------

# gadget_make NAME UDC SERIAL LAYOUT: a USB keyboard 0c45:8520 with a boot keyboard on
# interface 0 and the three channels in LAYOUT:
#   apart      consumer, command and status each on its own interface (1, 2, 3), no report ids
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
      hid_function "$g" consumer 0 0 64 consumer $ids &&
        hid_function "$g" command 0 0 64 command $ids &&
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
  cp "$WORK/descriptors/$6${7:-}" "$f/report_desc" || return 1
  ln -s "$f" "$1/configs/c.1/"
}

hidg_of() {
  local dev
  read -r dev <"$1/functions/hid.$2/dev"
  echo "/dev/hidg${dev#*:}"
}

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
  wait_keyboard "$name"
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
  [ -f "$WORK/$1.udc" ] && wait_gone "$1"
  return 0
}

# kb NAME WORD...: a control line to keyboard NAME; fails unless it answers ok.
kb() {
  local name=$1
  shift
  "$GK" --send "$WORK/$name.sock" "$@" >/dev/null
}

# --- fixtures --------------------------------------------------------------------------------

# big_state FILE: a fresh virtual keyboard's state file with the largest macro area (255
# units of 128 bytes, status byte 11).
big_state() {
  rm -f "$1"
  "$KCTL" --simulate="$1" status >/dev/null || return 1
  local line hex
  line=$(grep '^status=' "$1")
  hex=${line#status=}
  sed -i "s/^status=.*/status=${hex:0:22}FF${hex:24}/" "$1"
}

# big_kbp FILE: a profile file whose four macros fill nearly all of that area (570 reports).
big_kbp() {
  awk 'BEGIN {
    printf "{\"format\": \"korvel-kbp\", \"version\": 1, \"records\": [], \"macros\": ["
    for (m = 1; m <= 4; m++) {
      printf "%s{\"id\": %d, \"name\": \"m%d\", \"actions\": [", (m > 1 ? ", " : ""), m, m
      for (i = 0; i < 1990; i++)
        printf "%s{\"delay\": 1, \"key\": \"A\", \"dir\": \"%s\"}", (i ? ", " : ""), (i % 2 ? "release" : "press")
      printf "]}"
    }
    print "]}"
  }' >"$1.json"
  "$KCTL" kbp build "$1.json" "$1" >/dev/null
}

# --- running programs as the seat user -------------------------------------------------------

# as_user UID COMMAND...: runs with that user's ids, a home and runtime folder of its own.
as_user() {
  local uid=$1
  shift
  local home=/home/other
  [ "$uid" = $SEAT_UID ] && home=/home/$SEAT_USER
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
  start=$(now_ms)
  # What a check started in the background ends with it.
  out=$(trap 'kill $(jobs -p) 2>/dev/null' EXIT; "$@" 2>&1)
  rc=$?
  local ms=$(($(now_ms) - start))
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
