#!/usr/bin/env bash
# Runs a Windows Qt Test program under Wine with the windows platform on
# Xvfb, in a prefix whose screen is set to the given DPI (Wine's LogPixels;
# the Wine server is restarted to take it), telling it the scale to expect.
# Usage: at_dpi.sh dpi program wine-env [emulator...]
set -euo pipefail
dpi=$1
program=$2
shift 2
emulator=("$@")
here=$(cd "$(dirname "$0")" && pwd)
command -v Xvfb >/dev/null || { echo "at_dpi: Xvfb missing (scripts/setup --test installs it)"; exit 1; }
source "$here/../e2e/xvfb.sh"
cleanup() {
    "${emulator[0]}" wineserver -k 2>/dev/null || true
    stop_xvfb
}
trap cleanup EXIT
start_xvfb
unset QT_QPA_PLATFORM WINEQT_QPA_PLATFORM

"${emulator[0]}" wineserver -k 2>/dev/null || true
"${emulator[@]}" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
"${emulator[0]}" wineserver -w 2>/dev/null || true
"${emulator[0]}" wineserver -k 2>/dev/null || true
export ZELKORA_EXPECTED_SCALE=$(awk -v dpi="$dpi" 'BEGIN { print dpi / 96 }')
bash "$here/../helpers/every_function_ran.sh" "$program" "${emulator[@]}"
