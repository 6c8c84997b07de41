#!/usr/bin/env bash
# Installs the Debian 12 packages Korvel needs to build, test and run.
# As root it runs apt-get; otherwise it prints the exact command to run and stops.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config make
  libgtest-dev libgmock-dev
  libcli11-dev nlohmann-json3-dev
  libhidapi-dev libudev-dev
  qt6-base-dev fonts-dejavu-core
  libxcb1-dev libwayland-dev
)
# Optional groups: "test" adds what the sanitizer and fuzz runs and the end-to-end runs on a
# virtual display (Xvfb, xdotool, a system tray: trayer, a window manager: openbox, and
# ImageMagick and x11-utils to look at the screen), the runs that follow the application in
# front (sway headless, and wayland-protocols for the test windows' xdg-shell), the runs of
# today's desktops (a private session bus with a StatusNotifierItem host written in Python:
# dbus-daemon, python3-dbus, python3-gi; sway headless with Qt's Wayland plugin, qt6-wayland),
# and the checks of the installed tree and the Debian package (desktop-file-validate,
# appstreamcli, groff, dpkg-shlibdeps) need.
for group in "$@"; do
  case "$group" in
    test) packages+=(clang libclang-rt-14-dev xvfb xdotool trayer openbox imagemagick x11-utils
                     desktop-file-utils appstream groff-base dpkg-dev file sway wayland-protocols
                     dbus-daemon python3-dbus python3-gi hicolor-icon-theme qt6-wayland) ;;
    *) echo "deps.sh: unknown group '$group' (known: test)" >&2; exit 2 ;;
  esac
done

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
