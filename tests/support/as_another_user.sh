#!/usr/bin/env bash
# Runs a test program as a user whom file permission bits bind: root ignores them, so the cases
# of a test that need them (a folder at 0500, a file at 000) skip themselves under root, and
# this runs the program again as "nobody" (uid and gid 65534) when the tests run as root.
#
#   as_another_user.sh PROGRAM [ARGS...]
#
# Exits 77 (skipped), with one line, when not root or when setpriv is missing.
set -euo pipefail
if [ "$(id -u)" != 0 ]; then
  echo "SKIPPED: the tests do not run as root; the program ran as this user already"
  exit 77
fi
if ! command -v setpriv >/dev/null; then
  echo "SKIPPED: setpriv is not installed (util-linux)"
  exit 77
fi
cd /
exec setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"
