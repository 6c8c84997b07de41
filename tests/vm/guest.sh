#!/bin/bash
# PID 1 of the kernel test's guest (tests/vm/run_vm.sh boots it): sets up the guest, runs
# every check of tests/vm/checks.sh and powers off. Each check appends "ok NAME",
# "not ok NAME: WHY" or "xfail NAME: WHY" to /vmout/results; the host counts them.
#
# The guest's root is the host's own / (read-only) under a tmpfs overlay, so the build's
# programs run here unchanged and whatever the guest installs or writes stays in the guest.
set -u
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export LANG=C.UTF-8 LC_ALL=C.UTF-8
. /vmout/boot.env

poweroff_now() {
  sync
  echo o >/proc/sysrq-trigger
  sleep 30
}
trap poweroff_now EXIT

mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t tmpfs -o mode=755 tmpfs /run
mount -t tmpfs -o mode=1777 tmpfs /tmp
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs -o mode=1777 tmpfs /dev/shm
# What systemd would have made (bash's process substitution needs /dev/fd).
ln -sf /proc/self/fd /dev/fd
ln -sf /proc/self/fd/0 /dev/stdin
ln -sf /proc/self/fd/1 /dev/stdout
ln -sf /proc/self/fd/2 /dev/stderr
exec >>/vmout/guest.log 2>&1 3>&1
. "$KORVEL_SRC/tests/vm/guest_lib.sh"
log "up"
guest_setup
uptime_s >/vmout/booted
if [ "${KORVEL_MODE:-checks}" = bench ]; then
  . "$KORVEL_SRC/bench/vm_bench_guest.sh"
  run_bench || echo "not ok bench: see the guest log" >>"$RESULTS"
else
  . "$KORVEL_SRC/tests/vm/checks.sh"
  run_all_checks
fi
log "done"
echo done >/vmout/done
