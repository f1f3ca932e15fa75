#!/usr/bin/env bash
# Runs a test program as an unprivileged user when started as root, so that
# tests of refused file operations (which root is never refused) run in CI.
set -euo pipefail
if [[ $(id -u) -eq 0 ]] && command -v setpriv >/dev/null; then
    exec setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/tmp TMPDIR=/tmp "$@"
fi
exec "$@"
