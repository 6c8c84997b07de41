# Sourced by the bench scripts that time korvel on a virtual display (run from the source
# tree's top): the end-to-end scripts' helpers (tests/support/desktop_e2e.sh), a check for the
# tools a script needs, and the measuring helpers they share.
#
#   bench_need NAME TOOL...   exit 1 with one line naming the first missing TOOL
#   now_ms                    wall-clock time in milliseconds
#   median                    the median of the numbers on standard input, one per line
#                             (the mean of the middle two for an even count)
#   thread_switches PID       each thread of PID and its context switches so far (voluntary
#                             and not): "TID COUNT" lines, so a thread that ends between two
#                             readings can be left out of their difference
#
# A script's display, home and folder come from begin_x11_run: at exit the program whose pid is
# in $korvel_pid (korvel, or the floor measured beside it) ends and the folder is removed.

. tests/support/desktop_e2e.sh

bench_need() {
  local name=$1 tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$name: needs $tool (bash scripts/deps.sh test)" >&2; exit 1; }
  done
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
thread_switches() {
  local task
  for task in /proc/"$1"/task/*; do
    awk -v tid="${task##*/}" '/^(non)?voluntary_ctxt_switches:/ { n += $2 }
                              END { print tid, n + 0 }' "$task/status" 2>/dev/null || true
  done
}
