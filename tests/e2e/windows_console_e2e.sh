#!/usr/bin/env bash
# Windows build under Wine: runs the record writer in a console of its own
# and reads back, row by row, what that console's screen shows.
# Usage: windows_console_e2e.sh console_reader.exe log_writer.exe emulator...
set -euo pipefail
reader=$1
writer=$2
shift 2
emulator=("$@")
here=$(cd "$(dirname "$0")" && pwd)
command -v Xvfb >/dev/null || { echo "windows_console: Xvfb missing (scripts/setup --test installs it)"; exit 1; }
source "$here/xvfb.sh"
trap stop_xvfb EXIT
start_xvfb   # Wine's console window needs a display

shown=$("${emulator[@]}" "$reader" "$writer" 2 2>/dev/null | tr -d '\r')
expected=$'---- 记录 0----\n\n---- 记录 1----\n\n----\n          **********\n*********图片处理完毕*********\n          **********\n----\n\na plain line'
if [[ $shown != "$expected" ]]; then
    echo "windows_console: the console shows:"
    echo "$shown"
    echo "--- expected:"
    echo "$expected"
    exit 1
fi
echo "windows_console: passed"
