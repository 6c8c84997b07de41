#!/usr/bin/env bash
# Figures through a real kernel: the kernel test's virtual machine (tests/vm/run_vm.sh) boots
# and, instead of the checks, times the bulk write (the largest macro area, 32640 bytes, and
# the three key tables: a restore) through usbhid and hidraw to the gadget keyboard, against
# the same restore on the in-process virtual keyboard in the same guest, both answering at
# once. Each the median of RUNS (default 5) runs.
#
#   bash bench/vm_bench.sh [BUILD_DIR] [RUNS]     (default: build, 5)
#
# Prints name=value lines:
#   vm_boot_s                      from QEMU's start to the guest's first command
#   vm_guest_ready_s               the same from the guest kernel's start
#   vm_bulk_reports                reports of the restore (each one exchange)
#   vm_bulk_gadget_ms              the restore through the kernel to the gadget keyboard
#   vm_bulk_virtual_ms             the same on the in-process virtual keyboard
#   vm_exchange_overhead_us        (gadget - virtual) / reports: what one exchange through
#                                  hidraw, usbhid and the emulated USB controller adds
#   vm_status_gadget_ms            one korvelctl status (a process, 1 exchange) through the kernel
#   vm_status_virtual_ms           the same on the virtual keyboard
# The guest runs under pure emulation (no KVM) and dummy_hcd schedules transfers on its own
# 1 ms frame timer, so the kernel figures are an upper bound of what a real machine with a
# real keyboard shows; the virtual keyboard's are measured in the same guest to compare.
# Exits 77 with one line when the VM cannot run here.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-5}
out=$(KORVEL_VM_MODE=bench KORVEL_VM_RUNS=$runs bash tests/vm/run_vm.sh "$build" . 2>&1)
rc=$?
if [ $rc -eq 77 ]; then
  echo "$out" | grep '^SKIP' >&2
  exit 77
fi
bench="$build/vm/run/bench.txt"
if [ $rc -ne 0 ] || [ ! -s "$bench" ]; then
  echo "$out" >&2
  echo "vm_bench.sh: the VM run failed" >&2
  exit 1
fi
echo "$out" | sed -n 's/^vm: the first check began \([0-9.]*\) s after QEMU started.*/vm_boot_s=\1/p'
cat "$bench"
