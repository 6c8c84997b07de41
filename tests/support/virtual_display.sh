# Sourced by the scripts that run korvel on a virtual X display (end-to-end tests, shell
# figures): a display of their own and a home of their own.
#
#   skip_without TOOL...         exit 77 (a skipped test) with one line when a tool is missing
#   start_virtual_display WORK   Xvfb on a free display number (it picks one and tells it on
#                                fd 5), 1280 x 1024; DISPLAY exported, its pid in xvfb_pid;
#                                returns 1 with Xvfb's log on stderr when it does not start
#   use_private_home WORK        HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and a private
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

start_virtual_display() {
  Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$1/display" 2>"$1/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$1/display" ] && break; sleep 0.05; done
  if [ ! -s "$1/display" ]; then
    cat "$1/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$(cat "$1/display")"
}

use_private_home() {
  export HOME="$1/home" XDG_CONFIG_HOME="$1/home/config" XDG_DATA_HOME="$1/home/data"
  export XDG_RUNTIME_DIR="$1/run" LANGUAGE=en LC_ALL=C.UTF-8
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
}
