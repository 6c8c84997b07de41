#!/usr/bin/env bash
# Following the application in front on X11 (Xvfb + openbox, korvel --simulate):
#
#   follow_switch_ms_median       from the activation request (xdotool; the window manager sets
#   follow_switch_ms_max          _NET_ACTIVE_WINDOW, the X event korvel reads) to the status write
#                                 in the trace, over ROUNDS switches (default 10); this holds
#                                 the settling time of 200 ms by design
#   follow_beyond_settle_ms       the median less those 200 ms: korvel's own part
#   follow_idle_wakeups_per_min   context switches of all korvel's threads over 60 s of idling
#                                 with rules set and nothing changing focus
#
#   bash bench/follow_bench.sh BUILD_DIR [ROUNDS]
set -euo pipefail
build=${1:-build} rounds=${2:-10}
. bench/bench_helpers.sh
bench_need follow_bench Xvfb openbox xdotool
begin_x11_run "$PWD/$build/share/korvel"
start_window_manager || true
settings="$XDG_CONFIG_HOME/ARDENT KEYDECK/settings.ini"
mkdir -p "$(dirname "$settings")"
printf '[Korvel_Ambrel\\APPS]\nEnabled=1\nDefault=1\nGameOne=2\n' >"$settings"
for app in Editor GameOne; do
  "$build/bin/x11_test_window" "$app" >"$work/$app.id" &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/$app.id" ] && break; sleep 0.05; done
done
xdotool windowactivate --sync "$(cat "$work/Editor.id")"
"$build/bin/korvel" --simulate --start --trace="$work/trace" >/dev/null 2>&1 &
korvel_pid=$!
trace_wait "$work/trace" 0 '^> 04 .. .. 05 ' || true
sleep 1
writes() { grep -cE '^> 04 .. .. 04 ' "$work/trace" || true; }
times=()
for i in $(seq "$rounds"); do
  app=$([ $((i % 2)) = 1 ] && echo GameOne || echo Editor)
  before=$(writes)
  t0=$(date +%s%N)
  xdotool windowactivate "$(cat "$work/$app.id")"
  while [ "$(writes)" -le "$before" ]; do sleep 0.001; done
  times+=($((($(date +%s%N) - t0) / 1000000)))
  sleep 0.3
done
median_ms=$(printf '%s\n' "${times[@]}" | median)
echo "follow_switch_ms_median=$median_ms"
echo "follow_switch_ms_max=$(printf '%s\n' "${times[@]}" | sort -n | tail -n 1)"
echo "follow_beyond_settle_ms=$(awk -v m="$median_ms" 'BEGIN { print m - 200 }')"
# Per thread, so a thread that ends meanwhile does not count against the others.
thread_switches "$korvel_pid" >"$work/before"
sleep 60
thread_switches "$korvel_pid" >"$work/after"
echo "follow_idle_wakeups_per_min=$(awk 'NR == FNR { b[$1] = $2; next } ($1 in b) { d += $2 - b[$1] } END { print d + 0 }' "$work/before" "$work/after")"
