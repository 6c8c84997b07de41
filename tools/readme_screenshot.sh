#!/usr/bin/env bash
# Renders the README's picture, docs/korvel-window.png: the window on a virtual keyboard of its
# own with the lighting panel open (wave, in many colours), from the build tree's korvel. Needs
# no display.
#   tools/readme_screenshot.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data"
export XDG_STATE_HOME="$work/home/state" XDG_RUNTIME_DIR="$work/run" LANGUAGE=en LC_ALL=C.UTF-8
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME/ARDENT KEYDECK (virtual keyboard)"
chmod 700 "$XDG_RUNTIME_DIR"
printf '[KEYCOLOR]\nDengCheck=1\n' >"$XDG_DATA_HOME/ARDENT KEYDECK (virtual keyboard)/wskb.ini"
"$build/bin/korvelctl" -q --simulate lighting set mode=wave multicolor=on
env -u DISPLAY -u WAYLAND_DISPLAY "$build/bin/korvel" --simulate --screenshot docs/korvel-window.png
echo "docs/korvel-window.png"
