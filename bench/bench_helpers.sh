# Sourced by the bench scripts that time korvel on a virtual display (run from the source
# tree's top): the virtual-display helper, a check for the tools a script needs, and the
# measuring helpers they share.
#
#   bench_need NAME TOOL...   exit 1 with one line naming the first missing TOOL
#   now_ms                    wall-clock time in milliseconds
#   median                    the median of the numbers on standard input, one per line
#                             (the mean of the middle two for an even count)
#   bench_display             a private virtual display and home in a new folder $work; at
#                             exit the program whose pid is in $bench_pid and the display end
#                             and the folder is removed

. tests/support/virtual_display.sh

bench_need() {
  local name=$1 tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$name: needs $tool (bash scripts/deps.sh test)" >&2; exit 1; }
  done
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

bench_cleanup() {
  [ -n "$bench_pid" ] && kill "$bench_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}

bench_display() {
  work=$(mktemp -d)
  xvfb_pid="" bench_pid=""
  trap bench_cleanup EXIT
  start_virtual_display "$work" || exit 1
  use_private_home "$work"
}
