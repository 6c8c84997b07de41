#!/usr/bin/env bash
# Installs the Debian 12 packages Korvel needs. As root it runs apt-get; otherwise it prints the
# exact command to run and stops.
#
#   deps.sh [run] [test] [--print]
#
# run (also with no group): what the run command needs: building and running korvel and
#   korvelctl, and the Debian package that the user guide builds next (cmake --build build
#   --target package: dpkg-shlibdeps from dpkg-dev, and file).
# test: adds what the tests need: GoogleTest, clang for the sanitizer and fuzz runs, a virtual
#   display for the end-to-end runs (Xvfb, xdotool, a system tray: trayer, a window manager:
#   openbox, ImageMagick and x11-utils to look at the screen), the runs that follow the
#   application in front (sway headless, and wayland-protocols for the test windows'
#   xdg-shell), and the checks of the installed tree and the package (desktop-file-validate,
#   appstreamcli, groff, lintian), and the runs of today's desktops (a private session bus with
#   a StatusNotifierItem host written in Python: dbus-daemon, python3-dbus, python3-gi; sway
#   headless with Qt's Wayland plugin, qt6-wayland; hicolor-icon-theme for the tray's names),
#   and the kernel test (QEMU, and a static busybox for its initramfs).
# --print: print the packages of the groups asked, one a line, and install nothing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config make
  libcli11-dev nlohmann-json3-dev
  libudev-dev
  qt6-base-dev fonts-dejavu-core
  libxcb1-dev libwayland-dev
  dpkg-dev file
)
print=0
for group in "$@"; do
  case "$group" in
    run) ;;
    test) packages+=(libgtest-dev libgmock-dev clang libclang-rt-14-dev
                     xvfb xdotool trayer openbox imagemagick x11-utils
                     desktop-file-utils appstream groff-base lintian
                     sway wayland-protocols
                     dbus-daemon python3-dbus python3-gi hicolor-icon-theme qt6-wayland
                     qemu-system-x86 busybox-static) ;;
    --print) print=1 ;;
    *) echo "deps.sh: unknown group '$group' (known: run, test)" >&2; exit 2 ;;
  esac
done
if [ "$print" = 1 ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

cmd="apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Korvel needs these Debian packages: ${missing[*]}" >&2
  echo "Install them as root, then run this command again:" >&2
  echo "  sudo sh -c '$cmd'" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
sh -c "$cmd"
