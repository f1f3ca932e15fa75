#!/usr/bin/env bash
# Starts the real program under Xvfb with standard output closed
# (`zelkora >&-`), clicks 处理图片 and then 清空目录: the question box must
# still appear and take its answer, so the window never talks to the X
# server through the descriptor the records go to. Usage: closed_output_e2e.sh program
set -euo pipefail

program=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "closed_output: $tool missing (scripts/setup installs it)"; exit 1; }
done

work=$(mktemp -d)
cleanup() {
    [[ -n ${app_pid:-} ]] && kill "$app_pid" 2>/dev/null || true
    [[ -n ${xvfb_pid:-} ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "closed_output: $*"; cat "$work/stderr.txt"; exit 1; }

source "$here/xvfb.sh"
source "$here/wait_for.sh"
start_xvfb
unset QT_QPA_PLATFORM

cd "$work"
"$program" >&- 2>"$work/stderr.txt" &
app_pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Zelkora V 1.7$' | head -n 1 || true)
[[ -n $window ]] || fail "the window did not appear"

# 处理图片 creates both folders, logging a record for each.
xdotool mousemove --window "$window" 440 45 click 1
folders_made() { [[ -d imgs && -d output_imgs ]]; }
wait_for 30 folders_made || fail "the batch did not run"
printf 'to be cleared' >imgs/notes.txt
clear_folders() { xdotool mousemove --window "$window" 170 45 click 1; }   # 清空目录
box_shown() { xdotool search --onlyvisible --name '^提示$' >/dev/null; }
act_until 30 clear_folders box_shown || fail "the question box did not appear"
box=$(xdotool search --onlyvisible --name '^提示$' | head -n 1)
xdotool windowfocus --sync "$box"
xdotool mousemove --window "$box" 30 30 click 1
answer_yes() { xdotool key y 2>/dev/null; }
folders_empty() { [[ -d imgs && -z $(ls -A imgs) ]]; }
act_until 30 answer_yes folders_empty || fail "the question box took no answer"
kill -0 "$app_pid" || fail "the program ended"
echo "closed_output: passed"
