#!/usr/bin/env bash
# Start-up of the real program: `korvel --simulate` on a private X server (Xvfb) with a tray
# (trayer), from the start of the process until its main window shows and until its icon is
# docked in the tray, each the median of RUNS (default 5) runs. Also the program's resident
# memory once both are there.
#
#   bash bench/startup_bench.sh [BUILD_DIR] [RUNS]     (default: build, 5)
#
# Prints name=value lines:
#   startup_window_ms   until the main window is mapped (visible to xdotool)
#   startup_tray_ms     until the tray icon is docked
#   startup_rss_mb      resident memory then (VmRSS)
# The times include polling the X server every few milliseconds. Exits 77 with one line when
# Xvfb, xdotool or trayer is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-5}
korvel="$build/bin/korvel"

. bench/bench_helpers.sh
skip_without Xvfb xdotool trayer
[ -x "$korvel" ] || { echo "startup_bench.sh: build korvel in $build first" >&2; exit 2; }

fail() { echo "startup_bench.sh: $*" >&2; exit 1; }
begin_x11_run "$build/share/korvel"
start_tray || true

windows=() trays=() rss=()
for _ in $(seq "$runs"); do
  start=$(now_ms)
  "$korvel" --simulate >"$work/korvel.log" 2>&1 &
  korvel_pid=$!
  window="" tray=""
  for _ in $(seq 2000); do
    sizes=$({ xdotool search --onlyvisible --class korvel getwindowgeometry %@ 2>/dev/null || true; } |
              awk '/Geometry:/ { print $2 }')
    t=$(now_ms)
    # The main window is hundreds of pixels wide, the tray icon a few dozen.
    [ -z "$window" ] && awk -Fx '$1 >= 400 { f = 1 } END { exit !f }' <<<"$sizes" && window=$((t - start))
    [ -z "$tray" ] && awk -Fx '$1 > 0 && $1 < 100 { f = 1 } END { exit !f }' <<<"$sizes" && tray=$((t - start))
    [ -n "$window" ] && [ -n "$tray" ] && break
    sleep 0.002
  done
  [ -n "$window" ] && [ -n "$tray" ] || fail "korvel did not show its window and tray icon: $(cat "$work/korvel.log")"
  windows+=("$window") trays+=("$tray")
  rss+=("$(awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$korvel_pid/status")")
  kill "$korvel_pid"
  wait "$korvel_pid" 2>/dev/null || true
  korvel_pid=""
done
echo "startup_window_ms=$(printf '%s\n' "${windows[@]}" | median)"
echo "startup_tray_ms=$(printf '%s\n' "${trays[@]}" | median)"
echo "startup_rss_mb=$(printf '%s\n' "${rss[@]}" | median)"
