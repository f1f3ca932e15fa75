#!/usr/bin/env bash
# Starts the real program under Xvfb with standard output closed
# (`zelkora >&-`), clicks 处理图片 and then 清空目录: the question box must
# still appear and take its answer, so the window never talks to the X
# server through the descriptor the records go to. Usage: closed_output_e2e.sh program
set -euo pipefail

program=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "closed_output: $*"; cat "$work/stderr.txt"; exit 1; }
source "$here/window_session.sh"
start_session closed_output

cd "$work"
"$program" >&- 2>"$work/stderr.txt" &
app_pid=$!
window=$(find_window 20 '^Zelkora V 1.7$') || fail "the window did not appear"

# 处理图片 creates both folders, logging a record for each.
xdotool mousemove --window "$window" 440 45 click 1
folders_made() { [[ -d imgs && -d output_imgs ]]; }
wait_for 30 folders_made || fail "the batch did not run"
printf 'to be cleared' >imgs/notes.txt
folders_empty() { [[ -d imgs && -z $(ls -A imgs) ]]; }
clear_folders_answering_yes "$window" folders_empty
kill -0 "$app_pid" || fail "the program ended"
echo "closed_output: passed"
