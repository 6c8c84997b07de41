#!/usr/bin/env bash
# Runs an end-to-end script of the desktop's services (tests/app/*_e2e.py) on a session bus of
# its own, with Debian's Python and its D-Bus bindings:
#
#   desktop_session.sh SCRIPT [ARG...]
#
# Exits 77 (a skipped test) with one line when dbus-run-session or a Python with the dbus and
# gi modules is missing; the script itself skips the same way for the tools it needs.
set -euo pipefail

if ! command -v dbus-run-session >/dev/null; then
  echo "SKIPPED: dbus-run-session is not installed (bash scripts/deps.sh test installs it)"
  exit 77
fi
# Debian's interpreter first: the bindings are its packages (python3-dbus, python3-gi), and a
# python3 earlier on PATH (a virtual environment, pyenv) usually lacks them.
python=""
for candidate in /usr/bin/python3 python3; do
  if "$candidate" -c 'import dbus, gi' 2>/dev/null; then
    python=$candidate
    break
  fi
done
if [ -z "$python" ]; then
  echo "SKIPPED: no python3 with the dbus and gi modules (bash scripts/deps.sh test installs them)"
  exit 77
fi
# The bus daemon's complaint that it may not raise its file limit (as root in a container) is
# not the test's business.
exec dbus-run-session -- "$python" "$@" 2> >(grep -v 'Failed to set fd limit' >&2)
