#!/bin/busybox sh
# The kernel test's initramfs (tests/vm/run_vm.sh builds it): loads what mounting the host's
# own / over virtio-9p needs, lays a tmpfs overlay on it so the guest may write anywhere
# without touching the host, mounts the writable results share at /vmout and hands over to
# tests/vm/guest.sh as PID 1.
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
while read -r m; do
  insmod "/modules/$m" || echo "initramfs: insmod $m failed"
done </modules/order
mkdir -p /lower /upper /newroot
opts=trans=virtio,version=9p2000.L,msize=512000
# The host's / does not change under the guest: let the guest cache it.
mount -t 9p -o "$opts,cache=loose,ro" host /lower || { echo "initramfs: no host share"; poweroff -f; }
mount -t tmpfs -o size=1g,mode=755 tmpfs /upper
mkdir -p /upper/u /upper/w
mount -t overlay overlay -o lowerdir=/lower,upperdir=/upper/u,workdir=/upper/w /newroot ||
  { echo "initramfs: overlay failed"; poweroff -f; }
mkdir -p /newroot/vmout
mount -t 9p -o "$opts" out /newroot/vmout || { echo "initramfs: no results share"; poweroff -f; }
. /newroot/vmout/boot.env
umount /proc /sys
mount --move /dev /newroot/dev
exec switch_root /newroot /bin/bash "$KORVEL_SRC/tests/vm/guest.sh"
