# Sourced by the end-to-end scripts that run korvel on a desktop of their own (tests/*/*_e2e.sh)
# and by the benchmarks that drive it the same way (bench/): the run's folder and what ends with
# it, the failure line, finding korvel's windows by their size, clicks at the skin's
# placements, a tray and a window manager, and waiting on korvel's report trace. Brings
# virtual_display.sh (skip_without, start_virtual_display, use_private_home) with it.
#
# The run
#   begin_run [DATA_DIR]       $work, a new folder; a private home in it (use_private_home);
#                              KORVEL_DATA_DIR exported when DATA_DIR is given. At exit the
#                              processes in korvel_pid, wm_pid, tray_pid, pids (an array, for
#                              helpers that run to the end) and xvfb_pid are ended, in that
#                              order, and the folder is removed. A script sets a pid variable
#                              to "" once it has waited for that process itself.
#   begin_x11_run [DATA_DIR]   the same, and a virtual X display of its own (DISPLAY), or
#                              fail "Xvfb did not start"
#   fail TEXT                  "FAILED: TEXT" and the logs named by fail_logs, on stderr; exit 1.
#                              fail_logs: an array of globs inside $work, default (korvel.log)
#   show_logs FILE...          each file that is not empty, its lines led by the file's name
#   step TEXT                  "-- TEXT": which part of the script runs
#   A script that words its failures or steps otherwise defines its own fail or step after
#   sourcing this file: the helpers here call whichever is defined.
#
# Windows (X11). A window is chosen by an awk condition on its id, x, y, w and h; the
# conditions of korvel's own: $main_window, $key_dialog (the key setting, also the macros'),
# $tray_icon (an XEmbed icon, docked at the bottom of the screen).
#   windows                    every visible korvel window: "id x y w h" lines
#   window_where COND          the first of them that COND accepts
#   wait_window COND [TRIES]   waits (TRIES x 50 ms, default 200) for one; prints it; 1 if none
#   shows COND [TRIES]         the same, printing nothing
#   gone COND [TRIES]          waits until no window is accepted ("id == $id": that window)
#
# The skin
#   at WX WY FILE NAME         the middle of the control NAME placed by Skins/FILE (Main.ini,
#                              Composite.ini, Profile.ini) in a window at (WX, WY): "x y"
#   click WX WY FILE NAME      a left click there
#   open_key_setting WX WY NAME [TRIES]
#                              clicks the key NAME of the main window at (WX, WY) until the key
#                              setting shows (keys answer once the keyboard has been read): up
#                              to 20 clicks, TRIES x 50 ms each (default 20); prints the dialog
#
# The desktop
#   start_tray                 an XEmbed tray (trayer, bottom right, its log trayer.log) in
#                              tray_pid; returns once its panel shows, 1 after 10 s without
#   start_window_manager       openbox (openbox.log) in wm_pid; returns once it has taken the
#                              display over and activates windows, 1 after 10 s without
#
# korvel's reports (--trace) and the keyboard
#   trace_wait FILE LINE RE    waits (up to 10 s) until FILE holds, after its line LINE, a line
#                              matching the basic regular expression RE; 1 if it does not
#   apply_and_end WX WY TRACE  clicks Apply on the main window at (WX, WY); once its first
#                              report is in TRACE, ends korvel (korvel_pid: the flow runs to its
#                              end before the program does) and fails unless it ended cleanly
#   read_keyboard KORVELCTL STATE
#                              the virtual keyboard of STATE read back into $dump: the JSON of
#                              its profile file, without spaces and line breaks
#   expect TEXT WHAT           fails with "the keyboard does not hold WHAT" unless $dump holds
#                              TEXT

. "$(dirname "${BASH_SOURCE[0]}")/virtual_display.sh"

korvel_pid="" wm_pid="" tray_pid="" xvfb_pid="" pids=()
fail_logs=(korvel.log)
main_window='w == 1024 && h == 588'
key_dialog='w == 590 && h == 420'
tray_icon='w <= 64 && h <= 64 && y >= 960'

_end_run() {
  local pid
  for pid in "$korvel_pid" "$wm_pid" "$tray_pid" "${pids[@]}" "$xvfb_pid"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}

begin_run() {
  work=$(mktemp -d)
  trap _end_run EXIT
  use_private_home "$work"
  if [ -n "${1:-}" ]; then export KORVEL_DATA_DIR="$1"; fi
}

begin_x11_run() {
  begin_run "$@"
  start_virtual_display "$work" || fail "Xvfb did not start"
}

show_logs() {
  local log
  for log in "$@"; do
    [ -s "$log" ] && sed "s|^|$(basename "$log"): |" "$log" >&2
  done
  return 0
}

fail() {
  local glob
  echo "FAILED: $*" >&2
  for glob in "${fail_logs[@]}"; do
    # shellcheck disable=SC2086 # the glob is meant to be expanded, inside $work
    show_logs "$work"/$glob
  done
  exit 1
}

step() { echo "-- $*"; }

# One xdotool run reads every window's geometry; but a window that goes between the search and
# its geometry ends that run with nothing said of the others, so then each is read on its own
# (a window that is still there must never look gone).
windows() {
  local geometry id
  if ! geometry=$(xdotool search --onlyvisible --class korvel getwindowgeometry --shell %@ \
    2>/dev/null); then
    geometry=$(for id in $(xdotool search --onlyvisible --class korvel 2>/dev/null); do
      xdotool getwindowgeometry --shell "$id" 2>/dev/null || true
    done)
  fi
  awk -F= '$1 == "WINDOW" { id = $2 } $1 == "X" { x = $2 } $1 == "Y" { y = $2 }
           $1 == "WIDTH" { w = $2 } $1 == "HEIGHT" { print id, x, y, w, $2 }' <<<"$geometry"
}

# awk reads every line: with pipefail, one that stopped early could fail the pipe on SIGPIPE.
window_where() {
  windows | awk "{ id = \$1; x = \$2; y = \$3; w = \$4; h = \$5 }
                 !found && ($1) { print; found = 1 }"
}

wait_window() {
  local found
  for _ in $(seq "${2:-200}"); do
    found=$(window_where "$1")
    if [ -n "$found" ]; then
      echo "$found"
      return 0
    fi
    sleep 0.05
  done
  return 1
}

shows() { wait_window "$@" >/dev/null; }

gone() {
  for _ in $(seq "${2:-200}"); do
    [ -z "$(window_where "$1")" ] && return 0
    sleep 0.05
  done
  return 1
}

at() {
  local p x y w h
  p=$(sed -n "s/^$4=\([0-9]*,[0-9]*,[0-9]*,[0-9]*\).*/\1/p" "$KORVEL_DATA_DIR/Skins/$3" |
    tr -d '\r')
  [ -n "$p" ] || fail "no placement $4 in $3"
  IFS=, read -r x y w h <<<"$p"
  echo "$(($1 + x + w / 2)) $(($2 + y + h / 2))"
}

# shellcheck disable=SC2046 # "x y": two words
click() { xdotool mousemove $(at "$@") click 1; }

open_key_setting() {
  for _ in $(seq 20); do
    click "$1" "$2" Main.ini "$3"
    wait_window "$key_dialog" "${4:-20}" && return 0
  done
  return 1
}

start_tray() {
  trayer --edge bottom --align right --widthtype pixel --width 120 --height 32 \
    >"$work/trayer.log" 2>&1 &
  tray_pid=$!
  for _ in $(seq 200); do
    xdotool search --onlyvisible --class trayer >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  return 1
}

# Windows are activated through _NET_ACTIVE_WINDOW: a window manager that has put up its check
# window may not list it yet.
start_window_manager() {
  local props
  openbox >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  for _ in $(seq 200); do
    props=$(xprop -root _NET_SUPPORTING_WM_CHECK _NET_SUPPORTED 2>/dev/null) || props=""
    [[ $props == *"window id"* && $props == *_NET_ACTIVE_WINDOW* ]] && return 0
    sleep 0.05
  done
  return 1
}

# (grep reads all of its input: with -q the end of the pipe could fail on SIGPIPE.)
trace_wait() {
  for _ in $(seq 200); do
    tail -n +"$(($2 + 1))" "$1" 2>/dev/null | grep "$3" >/dev/null && return 0
    sleep 0.05
  done
  return 1
}

apply_and_end() {
  local before
  before=$(wc -l <"$3")
  click "$1" "$2" Main.ini CONTROL2_APPLY
  trace_wait "$3" "$before" '^> 04 .. .. 01 ' || fail "Apply sent nothing to the keyboard"
  kill "$korvel_pid"
  wait "$korvel_pid" || fail "korvel did not end cleanly"
  korvel_pid=""
}

read_keyboard() {
  "$1" --simulate="$2" backup "$work/back.kbp" >/dev/null
  dump=$("$1" kbp dump "$work/back.kbp" | tr -d ' \n')
}

expect() { grep -qF "$1" <<<"$dump" || fail "the keyboard does not hold $2: $dump"; }
