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
. tests/support/virtual_display.sh
use_private_home "$work"
mkdir -p "$XDG_DATA_HOME/ARDENT KEYDECK (virtual keyboard)"
printf '[KEYCOLOR]\nDengCheck=1\n' >"$XDG_DATA_HOME/ARDENT KEYDECK (virtual keyboard)/wskb.ini"
"$build/bin/korvelctl" -q --simulate lighting set mode=wave multicolor=on
env -u DISPLAY -u WAYLAND_DISPLAY "$build/bin/korvel" --simulate --screenshot docs/korvel-window.png
echo "docs/korvel-window.png"
