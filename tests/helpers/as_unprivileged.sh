#!/usr/bin/env bash
# Runs a test program as an unprivileged user when started as root, so that
# tests of refused file operations (which root is never refused) run in CI.
set -euo pipefail
as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/tmp TMPDIR=/tmp)
# Where that user cannot reach the program, it runs as root and skips the refusals.
if [[ $(id -u) -eq 0 ]] && command -v setpriv >/dev/null && "${as_nobody[@]}" test -x "$1"; then
    exec "${as_nobody[@]}" "$@"
fi
exec "$@"
