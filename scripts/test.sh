#!/usr/bin/env bash
# Installs what is missing, builds Korvel and runs every test: the normal build, then the unit
# tests under AddressSanitizer + UBSan and under ThreadSanitizer.
#   --quick  only the normal build and its tests
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0
[ "${1:-}" = "--quick" ] && quick=1
bash scripts/deps.sh test
jobs=$(nproc)

step() { echo; echo "== $*"; }

step "build and test"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEL_WERROR=ON >/dev/null
cmake --build build --parallel "$jobs"
ctest --test-dir build --output-on-failure --parallel "$jobs"

if [ "$quick" = 1 ]; then exit 0; fi

step "unit tests under AddressSanitizer + UBSan"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVEL_WERROR=ON \
  -DKORVEL_SANITIZE=address,undefined -DKORVEL_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan --parallel "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure --parallel "$jobs"

step "unit tests under ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVEL_WERROR=ON \
  -DKORVEL_SANITIZE=thread -DKORVEL_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan --parallel "$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure --parallel "$jobs"

echo
echo "all tests passed"
