#!/usr/bin/env bash
# Runs a test program as a user whom file permission bits bind: root ignores them, so the cases
# of a test that need them (a folder at 0500, a file at 000) skip themselves under root, and
# this runs the program again as "nobody" (uid and gid 65534) when the tests run as root.
#
#   as_another_user.sh PROGRAM [ARGS...]
#
# The checkout may lie under a folder that user cannot enter (/root, a private home): the
# program and the sanitizer suppression files its environment names are then run from copies
# in a folder of their own. Exits 77 (skipped), with one line, when not root or when setpriv
# is missing.
set -euo pipefail
if [ "$(id -u)" != 0 ]; then
  echo "SKIPPED: the tests do not run as root; the program ran as this user already"
  exit 77
fi
if ! command -v setpriv >/dev/null; then
  echo "SKIPPED: setpriv is not installed (util-linux)"
  exit 77
fi
as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"; }

program=$1
shift
copies=
cleanup() { if [ -n "$copies" ]; then rm -rf "$copies"; fi; }
trap cleanup EXIT
copy_out() {
  if [ -z "$copies" ]; then
    copies=$(mktemp -d)
    chmod 755 "$copies"
  fi
  local copy
  copy="$copies/$(basename "$1")"
  cp "$1" "$copy"
  chmod a+rX "$copy"
  printf '%s' "$copy"
}
if ! (cd / && as_user test -x "$program"); then
  program=$(copy_out "$program")
fi
# suppressions=PATH inside the sanitizers' option strings.
for var in TSAN_OPTIONS LSAN_OPTIONS ASAN_OPTIONS UBSAN_OPTIONS; do
  value=${!var:-}
  [[ "$value" == *suppressions=* ]] || continue
  file=${value#*suppressions=}
  file=${file%%:*}
  if ! (cd / && as_user test -r "$file"); then
    export "$var=${value/suppressions=$file/suppressions=$(copy_out "$file")}"
  fi
done
cd /
as_user "$program" "$@"
