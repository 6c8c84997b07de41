#!/usr/bin/env bash
# The real device path through a real kernel: boots Debian's current kernel in QEMU (pure
# emulation), with this machine's own / read-only as the guest's root under a tmpfs overlay,
# and runs tests/vm/guest.sh there: USB gadget keyboards (dummy_hcd + usb_f_hid) played by
# korvel-gadget-keyboard, udev with the project's rule and a seat user, korvelctl and korvel
# through hidraw. Prints every failed check and "N passed, N failed" on the last line.
#
#   run_vm.sh BUILD_DIR SOURCE_DIR [CHECK...]
#
# The kernel, udev, kmod and systemd packages are fetched with apt-get download and unpacked
# with dpkg -x into BUILD_DIR/vm (kept there between runs); nothing is installed on this
# machine and no udevd runs here. Exit 77 (skipped) when QEMU, busybox or the packages cannot
# be had; never a pass then.
#
# KORVEL_VM_SMP (default 2) and KORVEL_VM_TIMEOUT (seconds, default 420) tune the VM;
# KORVEL_VM_KORVELCTL runs the checks against another korvelctl (an older build, to see a
# check fail without its fix); KORVEL_VM_MODE=bench runs bench/vm_bench_guest.sh instead of
# the checks (bench/vm_bench.sh does).
set -uo pipefail

build=$(cd "$1" && pwd) || exit 2
src=$(cd "$2" && pwd) || exit 2
shift 2
only="$*"
vm="$build/vm"
started=$(date +%s.%N)

skip() { echo "SKIP: the kernel test cannot run here: $*"; exit 77; }
elapsed() { awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'; }

qemu=$(command -v qemu-system-x86_64) || skip "qemu-system-x86_64 is missing (bash scripts/deps.sh test)"
busybox=/bin/busybox
[ -x "$busybox" ] && "$busybox" cpio --help >/dev/null 2>&1 ||
  skip "busybox (static, with cpio) is missing (bash scripts/deps.sh test)"
command -v dpkg >/dev/null || skip "dpkg is missing"
for tool in korvelctl korvel-gadget-keyboard; do
  [ -x "$build/bin/$tool" ] || { echo "$build/bin/$tool is missing: build first"; exit 1; }
done
[ -x "$build/bin/korvel" ] || echo "vm: $build/bin/korvel is not built: the window program's checks are left out"

mkdir -p "$vm/debs"

# --- the packages: the kernel that linux-image-amd64 names, udev, kmod, systemd -------------
kernel_pkg=$(apt-cache depends linux-image-amd64 2>/dev/null |
  awk '/Depends: linux-image-[0-9]/ { print $2; exit }')
fetch() {
  # Fetched once; a new candidate version is fetched when apt knows of one.
  local names=() p version
  for p in "$@"; do
    version=$(apt-cache policy "$p" 2>/dev/null | awk '/Candidate:/ { print $2 }')
    [ -n "$version" ] && [ "$version" != "(none)" ] || continue
    # apt-get download names files with ':' escaped as %3a.
    ls "$vm/debs/${p}_${version//:/%3a}_"*.deb >/dev/null 2>&1 || names+=("$p")
  done
  [ ${#names[@]} -eq 0 ] && return 0
  (cd "$vm/debs" && apt-get download "${names[@]}" >"$vm/fetch.log" 2>&1) ||
    { cat "$vm/fetch.log"; return 1; }
}
if [ -n "$kernel_pkg" ]; then
  fetch "$kernel_pkg" udev kmod systemd || echo "vm: fetching the packages failed; using what was fetched before"
else
  echo "vm: apt knows no linux-image-amd64 (apt-get update?); using what was fetched before"
fi
newest() { ls -t "$vm/debs/$1"_*.deb 2>/dev/null | head -n 1; }
kernel_deb=$(newest "${kernel_pkg:-linux-image-[0-9]*-amd64}")
[ -n "$kernel_deb" ] || skip "no Debian kernel package could be fetched (apt-get download linux-image-amd64's kernel)"
debs=("$kernel_deb")
for p in udev kmod systemd; do
  d=$(newest "$p") || true
  [ -n "$d" ] || skip "the $p package could not be fetched"
  debs+=("$d")
done

# Unpacked again only when the set of packages changed.
stamp=$(for d in "${debs[@]}"; do basename "$d"; done)
if [ "$(cat "$vm/unpacked.stamp" 2>/dev/null)" != "$stamp" ]; then
  rm -rf "$vm/kernel" "$vm/root" "$vm/unpacked.stamp"
  dpkg -x "${debs[0]}" "$vm/kernel" || exit 1
  for d in "${debs[@]:1}"; do dpkg -x "$d" "$vm/root" || exit 1; done
  kver=$(ls "$vm/kernel/lib/modules" | head -n 1)
  # depmod from the unpacked kmod (it picks its personality from its name).
  ln -sf "$vm/root/bin/kmod" "$vm/depmod"
  ln -sf "$vm/root/bin/kmod" "$vm/modprobe"
  "$vm/depmod" -b "$vm/kernel" "$kver" || exit 1
  echo "$stamp" >"$vm/unpacked.stamp"
fi
kver=$(ls "$vm/kernel/lib/modules" | head -n 1)
vmlinuz="$vm/kernel/boot/vmlinuz-$kver"
[ -f "$vmlinuz" ] || { echo "vm: $vmlinuz missing after unpacking"; exit 1; }

# --- the initramfs: busybox and what mounting the host's / needs ------------------------------
initdir="$vm/initramfs"
rm -rf "$initdir" && mkdir -p "$initdir/bin" "$initdir/modules" "$initdir/proc" "$initdir/sys" "$initdir/dev"
cp "$busybox" "$initdir/bin/busybox"
cp "$src/tests/vm/initramfs_init.sh" "$initdir/init" && chmod 755 "$initdir/init"
: >"$initdir/modules/order"
for m in virtio_pci 9pnet_virtio 9p overlay; do
  "$vm/modprobe" -d "$vm/kernel" -S "$kver" --show-depends "$m" | while read -r verb path _; do
    [ "$verb" = insmod ] || continue
    name=$(basename "$path")
    grep -qx "$name" "$initdir/modules/order" && continue
    cp "$path" "$initdir/modules/$name"
    echo "$name" >>"$initdir/modules/order"
  done
done
(cd "$initdir" && find . | "$busybox" cpio -o -H newc 2>/dev/null) >"$vm/initramfs.cpio" || exit 1

# --- the run: a fresh results folder shared writable with the guest ---------------------------
out="$vm/run"
rm -rf "$out" && mkdir -p "$out"
cat >"$out/boot.env" <<EOF
KORVEL_SRC='$src'
KORVEL_BUILD='$build'
KORVEL_VM='$vm'
KORVEL_KVER='$kver'
KORVEL_ONLY='$only'
KORVEL_KORVELCTL='${KORVEL_VM_KORVELCTL:-$build/bin/korvelctl}'
KORVEL_MODE='${KORVEL_VM_MODE:-checks}'
KORVEL_RUNS='${KORVEL_VM_RUNS:-5}'
EOF

smp=${KORVEL_VM_SMP:-2}
timeout_s=${KORVEL_VM_TIMEOUT:-420}
echo "vm: booting Debian's $kver ($(basename "$kernel_deb")), $smp CPUs, pure emulation; ready in $(elapsed) s"
qemu_started=$(date +%s.%N)
timeout --kill-after=10 "$timeout_s" "$qemu" -nodefaults -no-user-config -no-reboot \
  -accel tcg -cpu max -smp "$smp" -m 1536 \
  -display none -monitor none -serial "file:$out/console.log" \
  -kernel "$vmlinuz" -initrd "$vm/initramfs.cpio" \
  -append "console=ttyS0 quiet loglevel=3 panic=-1 rdinit=/init" \
  -virtfs "local,path=/,mount_tag=host,security_model=none,readonly=on,multidevs=remap" \
  -virtfs "local,path=$out,mount_tag=out,security_model=none,multidevs=remap" \
  >"$out/qemu.log" 2>&1 &
qemu_pid=$!
# The time to the first check, as a user waits for it (not a check: nothing waits on it).
ready=""
while kill -0 $qemu_pid 2>/dev/null; do
  if [ -z "$ready" ] && [ -s "$out/booted" ]; then
    ready=$(awk -v a="$qemu_started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
  fi
  [ -n "$ready" ] && break
  sleep 0.1
done
wait $qemu_pid
rc=$?
if [ $rc -ne 0 ] && [ ! -s "$out/booted" ]; then
  if grep -qiE "could not|failed to|unsupported|not supported" "$out/qemu.log"; then
    cat "$out/qemu.log"
    skip "QEMU could not start the VM (see above)"
  fi
fi

# --- results ----------------------------------------------------------------------------------
passed=0 failed=0 xfailed=0
[ -f "$out/results" ] || : >"$out/results"
while IFS= read -r line; do
  case "$line" in
    "ok "*) passed=$((passed + 1)) ;;
    "xfail "*) xfailed=$((xfailed + 1)); echo "XFAIL: ${line#xfail }" ;;
    "not ok "*) failed=$((failed + 1)); echo "FAIL: ${line#not ok }" ;;
  esac
done <"$out/results"
if [ ! -s "$out/done" ]; then
  failed=$((failed + 1))
  if [ $rc -eq 124 ] || [ $rc -eq 137 ]; then
    echo "FAIL: the VM did not finish within ${timeout_s} s"
  else
    echo "FAIL: the VM ended before its checks were done (QEMU exit $rc)"
  fi
  echo "--- last lines of the guest's console:"; tail -n 30 "$out/console.log"
  echo "--- last lines of the guest's log:"; tail -n 30 "$out/guest.log" 2>/dev/null
fi
if [ $((passed + failed + xfailed)) -eq 0 ] && [ -s "$out/done" ]; then
  failed=1
  echo "FAIL: no check ran"
  echo "--- last lines of the guest's console:"; tail -n 30 "$out/console.log"
fi
[ $failed -gt 0 ] && { echo "--- guest log: $out/guest.log"; }
[ -n "$ready" ] && echo "vm: the first check began $ready s after QEMU started ($(cat "$out/booted") s after the guest's kernel)"
echo "vm: $(elapsed) s in all"
[ $xfailed -gt 0 ] && echo "vm: $xfailed expected to fail (counted as neither)"
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
