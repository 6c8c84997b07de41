#!/usr/bin/env bash
# Installs what is missing, builds Korvel and runs every test: the normal build, then the unit
# tests under AddressSanitizer + UBSan (clang) and under ThreadSanitizer (gcc), then the fuzz
# targets (KORVEL_FUZZ_SECONDS each, default 20, one per core at a time). Each step prints its
# time.
#   --quick  only the normal build and its tests
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0
[ "${1:-}" = "--quick" ] && quick=1
jobs=$(nproc)

# Every step ends with how long it took, so a slow CI run shows where the time went.
started=$SECONDS
last=
step() {
  if [ -n "$last" ]; then echo "   ($((SECONDS - last)) s)"; fi
  last=$SECONDS
  echo
  echo "== $*"
}

step "install what is missing"
bash scripts/deps.sh test

step "build"
# Tests (and benchmarks) on explicitly: the run command configures the same tree without
# them, and ctest must never pass by finding nothing to run.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEL_WERROR=ON \
  -DKORVEL_BUILD_TESTS=ON -DKORVEL_BUILD_BENCH=ON >/dev/null
cmake --build build --parallel "$jobs"
step "test"
ctest --test-dir build --output-on-failure --no-tests=error --parallel "$jobs"

if [ "$quick" = 1 ]; then echo "   ($((SECONDS - last)) s)"; exit 0; fi

step "build under AddressSanitizer + UBSan"
# Built with clang: it compiles this tree in about 60 % of gcc's time, and a second compiler's
# warnings come with it. (The ThreadSanitizer tree stays with gcc: clang 14's runtime aborts in
# a child that Qt's QProcess starts.)
# A tree configured with another compiler is made afresh: CMake would drop this command's
# options with the old cache and build without the sanitizers.
if [ -f build-asan/CMakeCache.txt ] &&
   ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$' build-asan/CMakeCache.txt; then
  rm -rf build-asan
fi
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVEL_WERROR=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKORVEL_SANITIZE=address,undefined -DKORVEL_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan --parallel "$jobs"
step "run the tests under AddressSanitizer + UBSan"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure --no-tests=error --parallel "$jobs"

step "build under ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVEL_WERROR=ON \
  -DKORVEL_SANITIZE=thread -DKORVEL_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan --parallel "$jobs"
step "run the tests under ThreadSanitizer"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure --no-tests=error --parallel "$jobs"

step "fuzz targets: every seed, then a time box each (libFuzzer, ASan + UBSan)"
fuzz_seconds=${KORVEL_FUZZ_SECONDS:-20}
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEL_WERROR=ON \
  -DKORVEL_BUILD_FUZZ=ON -DKORVEL_BUILD_TESTS=OFF -DKORVEL_BUILD_BENCH=OFF -DKORVEL_BUILD_HID=OFF \
  -DKORVEL_BUILD_GUI=OFF \
  >/dev/null
cmake --build build-fuzz --parallel "$jobs"
mkdir -p build-fuzz/fuzz/found build-fuzz/fuzz/crashes
# One target per core at a time: each is single-threaded, so the time boxes overlap.
fuzz_one() {
  local name=$1 program=$2 seeds=$3
  # New inputs go to found/<name>, never into the seed folder of the source tree.
  mkdir -p "build-fuzz/fuzz/found/$name"
  local log="build-fuzz/fuzz/$name.log"
  if "$program" -runs=0 "$seeds" >"$log" 2>&1 &&
     "$program" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="build-fuzz/fuzz/crashes/$name-" \
       "build-fuzz/fuzz/found/$name" "$seeds" >>"$log" 2>&1; then
    echo "$name: $(grep -Eo 'Done [0-9]+ runs in [0-9]+ second' "$log" | tail -n 1)s, no failure"
  else
    cat "$log"
    echo "$name failed; the input is in build-fuzz/fuzz/crashes/" >&2
    return 1
  fi
}
fuzz_failed=0
running=0
while IFS=$'\t' read -r name program seeds; do
  [ -n "$name" ] || continue
  if [ "$running" -ge "$jobs" ]; then
    wait -n || fuzz_failed=1
    running=$((running - 1))
  fi
  fuzz_one "$name" "$program" "$seeds" &
  running=$((running + 1))
done < build-fuzz/fuzz/fuzzers.tsv
while [ "$running" -gt 0 ]; do
  wait -n || fuzz_failed=1
  running=$((running - 1))
done
[ "$fuzz_failed" = 0 ] || exit 1
echo "   ($((SECONDS - last)) s; $((SECONDS - started)) s in all)"

echo
echo "all tests passed"
