#!/usr/bin/env bash
# Installs what is missing, builds Korvel and runs it on the virtual keyboard.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEL_BUILD_TESTS=OFF >/dev/null
cmake --build build --parallel
echo
echo "== korvelctl --simulate status"
./build/bin/korvelctl --simulate status
