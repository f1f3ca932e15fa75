#!/usr/bin/env bash
# Clicks 处理图片 in the real program under Xvfb, and while the batch runs
# clicks it again and types into the width box: none of it may act after
# the run (one banner, every picture at the width of the first run).
# Usage: input_during_run_e2e.sh program [emulator...]
set -euo pipefail

program=$(realpath "$1")
shift
emulator=("$@")
here=$(cd "$(dirname "$0")" && pwd)
picture="$here/../../../shared/corpus/exif/Landscape_1.jpg"   # 1800 x 1200
copies=300   # a run of some seconds, long enough to click into
[[ -f $picture ]] || { echo "input_during_run: no shared corpus beside the project"; exit 77; }
fail() { echo "input_during_run: $*"; exit 1; }
source "$here/window_session.sh"
start_session input_during_run

cd "$work"
mkdir imgs output_imgs
names=()
for i in $(seq -w 1 "$copies"); do names+=("imgs/p$i.jpg"); done
tee "${names[@]}" <"$picture" >/dev/null

"${emulator[@]}" "$program" >"$work/stdout.bin" 2>"$work/stderr.txt" &
app_pid=$!
window=$(find_window 60 '^Zelkora V 1.7$') || { cat "$work/stderr.txt"; fail "the window did not appear"; }

count() { grep -a -c -F "$1" "$work/stdout.bin" || true; }
banner='*********图片处理完毕*********'
xdotool mousemove --window "$window" 440 45 click 1    # 处理图片
wait_for 20 has_text "$work/stdout.bin" '文件目录' || fail "the run did not start"

# During the run: 处理图片 again, then a click into the width box and keys.
xdotool mousemove --window "$window" 440 45 click 1
xdotool mousemove --window "$window" 340 42 click 1
xdotool key --window "$window" Up Up BackSpace 5
(( $(count "$banner") == 0 )) || fail "the run ended before the input was made; make it longer"

wait_for 60 has_text "$work/stdout.bin" "$banner" || fail "the run did not end"
# Input is taken in order: once a click made after the run has its record,
# whatever was made during the run has been dropped or acted on.
probe='目录状态正常-请将需要处理的图片放置在 imgs 文件夹'
check_folders() { xdotool mousemove --window "$window" 70 45 click 1; }    # 生成目录, both folders there
act_until 30 check_folders has_text "$work/stdout.bin" "$probe" || fail "no record of a click after the run"
kill -0 "$app_pid" || fail "program ended early"
(( $(count "$banner") == 1 )) || fail "$(count "$banner") banners"
(( $(count '处理目录') == 1 )) || fail "$(count '处理目录') folder records: a second run"
(( $(count '图片尺寸修改为：780') == copies )) || fail "$(count '图片尺寸修改为：780') pictures at 780 of $copies"
echo "input_during_run: passed"
