#!/usr/bin/env bash
# Installs what is missing, builds Korvel and runs the window program on the virtual keyboard.
# Without a display it renders the window into a picture instead and says where it is.
# It installs and builds only what running needs (and what building the Debian package next
# needs): no tests and no benchmarks; scripts/test.sh adds them to the same build tree.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEL_BUILD_TESTS=OFF \
  -DKORVEL_BUILD_BENCH=OFF >/dev/null
cmake --build build --parallel
echo
echo "== korvelctl --simulate status"
./build/bin/korvelctl --simulate status
echo
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "== korvel --simulate (the window opens on the virtual keyboard; quit with its close"
  echo "   button, from the tray menu or with Ctrl+C)"
  exec ./build/bin/korvel --simulate
fi
shot=build/korvel-window.png
echo "== korvel --simulate: there is no display here (DISPLAY and WAYLAND_DISPLAY are not set),"
echo "   so the window is rendered into a picture instead"
./build/bin/korvel --simulate --screenshot "$shot"
echo "The main window on the virtual keyboard: $(pwd)/$shot"
