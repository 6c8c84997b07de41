#!/usr/bin/env bash
# The program shell's figures, measured on the real program on a virtual display (Xvfb), each
# the median of RUNS (default 5) runs of `korvel --simulate` with its window open:
#
#   exit_sigterm_ms   from SIGTERM until the process has ended
#   exit_kill_ms      from `korvel /Kill` (a second start) until the first one has ended
#   exit_close_ms     from a click on the window's Close button until the process has ended
#   second_start_ms   a second start that hands "OPEN" over: its whole run, until it ends
#
# Target for the three exits: well under 500 ms.
#
#   bench/shell_bench.sh [KORVEL] [RUNS]     (KORVEL defaults to build/bin/korvel)
set -euo pipefail
cd "$(dirname "$0")/.."
korvel=${1:-build/bin/korvel}
runs=${2:-5}
# Seconds the program runs with its window open before it is asked to end.
settle=${KORVEL_BENCH_SETTLE:-0.5}
data=$(dirname "$korvel")/../share/korvel

. bench/bench_helpers.sh
bench_need shell_bench Xvfb xdotool

begin_x11_run "$data"

# Starts korvel and waits for its main window (its place in wx, wy) and for it to settle.
start() {
  "$korvel" --simulate >/dev/null 2>&1 &
  korvel_pid=$!
  read -r _ wx wy _ < <(wait_window "$main_window") ||
    { echo "shell_bench: the window did not show" >&2; exit 1; }
  sleep "$settle"
}
ended() {
  wait "$korvel_pid" || true
  korvel_pid=""
}

sigterm=() kill=() close=() second=()
for _ in $(seq "$runs"); do
  start
  t0=$(now_ms); kill -TERM "$korvel_pid"; ended; sigterm+=($(($(now_ms) - t0)))

  start
  t0=$(now_ms); "$korvel" /Kill; ended; kill+=($(($(now_ms) - t0)))

  start
  xdotool mousemove $(at "$wx" "$wy" Main.ini CONTROL_CLOSE)
  t0=$(now_ms); xdotool click 1; ended; close+=($(($(now_ms) - t0)))

  start
  t0=$(now_ms); "$korvel"; second+=($(($(now_ms) - t0)))
  "$korvel" /Kill; ended
done

echo "exit_sigterm_ms=$(printf '%s\n' "${sigterm[@]}" | median)"
echo "exit_kill_ms=$(printf '%s\n' "${kill[@]}" | median)"
echo "exit_close_ms=$(printf '%s\n' "${close[@]}" | median)"
echo "second_start_ms=$(printf '%s\n' "${second[@]}" | median)"
