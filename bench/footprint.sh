#!/usr/bin/env bash
# The window program's footprint beside the floor of any Qt program, on one virtual display
# (Xvfb): `korvel --simulate` (its window shows at start where there is no notification area)
# and an empty Qt window of the same size built with the project (korvel-empty-window). For
# each, the median of RUNS (default 3) runs:
#
#   startup_ms             from the start until its window is mapped
#   rss_kb                 resident memory 2 s after the window showed
#   idle_wakeups_per_20s   context switches of all its threads over 20 s of idling after that
#
# Targets for korvel: startup_ms <= 110 and rss_kb <= 34 MB on a machine where the floor is
# about 83 ms and 26.6 MB; idle wake-ups as the floor's (0).
#
#   bench/footprint.sh [BUILD_DIR] [RUNS]     (BUILD_DIR defaults to build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-3}
idle=${KORVEL_BENCH_IDLE_SECONDS:-20}

. bench/bench_helpers.sh
bench_need footprint Xvfb xdotool

begin_x11_run

switches() {
  cat /proc/"$1"/task/*/status 2>/dev/null |
    awk '/^(voluntary|nonvoluntary)_ctxt_switches/ { n += $2 } END { print n + 0 }'
}

# measure NAME COMMAND...: prints NAME's three medians.
measure() {
  local name=$1 start=() rss=() wake=() t0 a
  shift
  for _ in $(seq "$runs"); do
    t0=$(now_ms)
    "$@" >/dev/null 2>&1 &
    korvel_pid=$!
    # Polled every 5 ms (xdotool's own --sync waits half a second between looks).
    until xdotool search --onlyvisible --pid "$korvel_pid" >/dev/null 2>&1; do sleep 0.005; done
    start+=($(($(now_ms) - t0)))
    sleep 2
    rss+=($(awk '/^VmRSS/ { print $2 }' /proc/"$korvel_pid"/status))
    a=$(switches "$korvel_pid")
    sleep "$idle"
    wake+=($(($(switches "$korvel_pid") - a)))
    kill "$korvel_pid"
    wait "$korvel_pid" 2>/dev/null || true
    korvel_pid=""
  done
  echo "$name startup_ms=$(printf '%s\n' "${start[@]}" | median)" \
    "rss_kb=$(printf '%s\n' "${rss[@]}" | median)" \
    "idle_wakeups_per_20s=$(printf '%s\n' "${wake[@]}" | median)"
}

measure korvel "$build/bin/korvel" --simulate
measure empty_qt_window "$build/bench/korvel-empty-window"
