# Sourced by the scripts that run korvel on a virtual X display (end-to-end tests, shell
# figures): a display of their own and a home of their own.
#
#   skip_without TOOL...         exit 77 (a skipped test) with one line when a tool is missing
#   start_virtual_display WORK   Xvfb on a free display number, 1280 x 1024; DISPLAY
#                                exported, its pid in xvfb_pid;
#                                returns 1 with Xvfb's log on stderr when it does not start
#   use_private_home WORK        HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_STATE_HOME and a private
#                                XDG_RUNTIME_DIR inside WORK, English texts: a run never meets
#                                a user's Korvel, its settings, or another run

skip_without() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIPPED: $tool is not installed (bash scripts/deps.sh test installs it)"
      exit 77
    fi
  done
}

# The number is drawn at random among those nobody holds: Xvfb takes a display over whose lock
# names a process it cannot see (another container sharing /tmp), so it is never left to pick.
# -noreset: an X server resets when its last client leaves, and refuses connections while it
# does; a script that stops its tray host before starting korvel must not meet that.
start_virtual_display() {
  local n _
  for _ in $(seq 10); do
    n=$((100 + RANDOM % 900))
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    : >"$1/display"
    Xvfb ":$n" -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp -noreset 5>"$1/display" \
      2>"$1/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 100); do
      [ -s "$1/display" ] && break
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.05
    done
    if [ -s "$1/display" ]; then
      export DISPLAY=":$n"
      return 0
    fi
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  done
  cat "$1/xvfb.log" >&2
  return 1
}

use_private_home() {
  export HOME="$1/home" XDG_CONFIG_HOME="$1/home/config" XDG_DATA_HOME="$1/home/data"
  export XDG_STATE_HOME="$1/home/state"
  export XDG_RUNTIME_DIR="$1/run" LANGUAGE=en LC_ALL=C.UTF-8
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
}
