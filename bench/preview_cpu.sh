#!/usr/bin/env bash
# What the lighting preview costs: the CPU time of a running `korvel --simulate` on a private
# X server (Xvfb, with a tray from trayer), driven with xdotool at the skin's placements as a
# user would drive it.
#
#   bash bench/preview_cpu.sh [BUILD_DIR]        (default: build)
#
# Prints name=value lines (per cent of one core over the measuring time, wake-ups per second
# counted as context switches of all of korvel's threads):
#   preview_mode13_cpu_pct      the panel open in mode 13 (ripples) in multicolour, window shown
#   hidden_mode13_cpu_pct       the same with the window hidden in the tray (Cancel)
#   hidden_mode13_wakeups_per_s
#   preview_mode15_cpu_pct      mode 15 (raindrops), chosen in the mode list, window shown
#   hidden_mode15_cpu_pct
#   hidden_mode15_wakeups_per_s
#   idle_window_wakeups_per_s   then the window shown again, the panel closed, nothing happening
#   idle_window_main_thread_wakeups   how often its main thread woke in that time (a count)
#   floor_timer_window_cpu_pct        the floor: a bare Qt window of the same size woken by a
#                                     50 ms timer (korvel-animated-window, when it is built)
#   floor_one_square_cpu_pct          the same window having Qt repaint one 40 x 40 square in
#                                     every tick: what any animation costs before its pixels
# KORVEL_BENCH_SECONDS sets the measuring time of each figure (default 20). Exits 77 with one
# line when Xvfb, xdotool or trayer is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
korvel="$build/bin/korvel"
korvelctl="$build/bin/korvelctl"
data="$build/share/korvel"
seconds=${KORVEL_BENCH_SECONDS:-20}

. bench/bench_helpers.sh
skip_without Xvfb xdotool trayer
[ -x "$korvel" ] && [ -x "$korvelctl" ] ||
  { echo "preview_cpu.sh: build korvel and korvelctl in $build first" >&2; exit 2; }

fail() { echo "preview_cpu.sh: $*" >&2; exit 1; }
begin_x11_run "$data"
start_tray || true

# The keyboard starts in mode 13 with multicolour on.
state="$work/keyboard.state"
"$korvelctl" --simulate="$state" lighting set mode=13 multicolor=on >/dev/null
"$korvel" --simulate="$state" --trace="$work/trace" >"$work/korvel.log" 2>&1 &
korvel_pid=$!

# The main window's place, once it shows.
wait_main_window() {
  read -r _ wx wy _ < <(wait_window "$main_window") ||
    fail "the main window did not show: $(cat "$work/korvel.log")"
}
# A click in the middle of a control of the main window.
click_main() { click "$wx" "$wy" Main.ini "$1"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$korvel_pid/stat"; }
hz=$(getconf CLK_TCK)
# Measures for `seconds`: prints "<cpu per cent> <wake-ups per second> <wake-ups of the main
# thread>". A thread that ends meanwhile takes its count with it: only threads still there at
# the end are counted (those started meanwhile from zero).
measure() {
  local t0 t1
  t0=$(cpu_ticks)
  thread_switches "$korvel_pid" >"$work/switches0"
  sleep "$seconds"
  t1=$(cpu_ticks)
  thread_switches "$korvel_pid" >"$work/switches1"
  awk -v t=$((t1 - t0)) -v hz="$hz" -v d="$seconds" -v main="$korvel_pid" '
    FNR == NR { before[$1] = $2; next }
    { s += $2 - before[$1]; if ($1 == main) m = $2 - before[$1] }
    END { printf "%.2f %.2f %d\n", 100 * t / hz / d, s / d, m }' "$work/switches0" "$work/switches1"
}
# The trace shows the group that chose a mode: command 6, one byte at address 0.
chose_mode() {
  grep -q "^> 04 .. .. 06 01 00 00 00 $(printf '%02X' "$1")" "$work/trace"
}

wait_main_window
sleep 2
click_main CONTROL_DengStaPic
sleep 1
read -r cpu _ _ <<<"$(measure)"
echo "preview_mode13_cpu_pct=$cpu"
click_main CONTROL_CANCEL
sleep 1
read -r cpu wakeups _ <<<"$(measure)"
echo "hidden_mode13_cpu_pct=$cpu"
echo "hidden_mode13_wakeups_per_s=$wakeups"

# A second start brings the window back; mode 15 is chosen in the mode list.
"$korvel" >/dev/null 2>&1 || true
wait_main_window
click_main CONTROL_XGcombox
sleep 0.5
xdotool type --delay 20 "Raindrops"
xdotool key Return
for _ in $(seq 100); do chose_mode 15 && break; sleep 0.05; done
chose_mode 15 || fail "mode 15 was not chosen in the mode list"
sleep 1
read -r cpu _ _ <<<"$(measure)"
echo "preview_mode15_cpu_pct=$cpu"
click_main CONTROL_CANCEL
sleep 1
read -r cpu wakeups _ <<<"$(measure)"
echo "hidden_mode15_cpu_pct=$cpu"
echo "hidden_mode15_wakeups_per_s=$wakeups"

# Last, the window shown and idle, the panel closed. Qt's own helpers (the threads that
# convert large pictures) end about 30 s after their last use: the count starts after that.
"$korvel" >/dev/null 2>&1 || true
wait_main_window
click_main CONTROL_DengStaPic
sleep 32
read -r _ idle main <<<"$(measure)"
echo "idle_window_wakeups_per_s=$idle"
echo "idle_window_main_thread_wakeups=$main"

# The floor, with korvel ended: the bare window, with no square and with one square a tick.
floor="$build/bench/korvel-animated-window"
[ -x "$floor" ] || exit 0
{ kill -KILL "$korvel_pid" && wait "$korvel_pid"; } 2>/dev/null || true
for squares in 0 1; do
  "$floor" "$squares" >/dev/null 2>&1 &
  korvel_pid=$!
  sleep 2
  read -r cpu _ _ <<<"$(measure)"
  [ "$squares" = 0 ] && echo "floor_timer_window_cpu_pct=$cpu" || echo "floor_one_square_cpu_pct=$cpu"
  { kill -KILL "$korvel_pid" && wait "$korvel_pid"; } 2>/dev/null || true
  korvel_pid=""
done
