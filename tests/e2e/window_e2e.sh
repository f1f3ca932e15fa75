#!/usr/bin/env bash
# Starts the real program under Xvfb in a fresh working folder, clicks its
# three buttons with xdotool and checks standard output byte for byte and
# the folders on disk. Usage: window_e2e.sh program [emulator...]; a Windows
# program runs through the emulator (Wine) and writes Windows paths and CR LF.
set -euo pipefail

program=$(realpath "$1")
shift
emulator=("$@")
here=$(cd "$(dirname "$0")" && pwd)
picture="$here/../../../shared/corpus/jpeg/testorig.jpg"   # 227 x 149

fail() { echo "e2e: $*"; echo "--- stdout:"; cat -A "$work/stdout.bin"; exit 1; }
source "$here/window_session.sh"
start_session e2e

cd "$work"
if [[ $program == *.exe ]]; then
    folder=$("${emulator[@]}" winepath -w "$work" 2>/dev/null | tr -d '\r')
    separator='\'
    line_end='\r\n'
    startup_wait=60
else
    folder=$work
    separator=/
    line_end='\n'
    startup_wait=20
fi
"${emulator[@]}" "$program" >"$work/stdout.bin" 2>"$work/stderr.txt" &
app_pid=$!
window=$(find_window "$startup_wait" '^Zelkora V 1.7$') ||
    { echo "e2e: the window did not appear"; cat "$work/stderr.txt"; exit 1; }

# click x y record: clicks inside the window and waits for the record it makes.
click() {
    xdotool mousemove --window "$window" "$1" "$2" click 1
    wait_for 30 has_text "$work/stdout.bin" "$3" || fail "no record \"$3\" after the click at $1, $2"
}

click 70 45 '已创建图片输出目录（output_imgs）'    # 生成目录
[[ -d imgs && -d output_imgs ]] || fail "folders not created"
have_picture=false
if [[ -f $picture ]]; then
    mkdir -p imgs/子目录
    cp "$picture" "imgs/子目录/test orig.jpg"
    have_picture=true
fi

click 440 45 '*********图片处理完毕*********'    # 处理图片
clear_folders_answering_yes "$window" has_text "$work/stdout.bin" '已清空图片输出目录'

expected="$work/expected.bin"
record() { printf -- "---- %s----\r\n$line_end" "$1"; }
{
    record '已创建图片输入目录（imgs）'
    record '已创建图片输出目录（output_imgs）'
    record "处理目录: $folder${separator}imgs"
    if $have_picture; then
        record "处理目录: $folder${separator}imgs${separator}子目录"
        record "文件目录: $folder${separator}imgs${separator}子目录${separator}test orig.jpg"
        record "输出目录：$folder${separator}output_imgs${separator}test orig.jpg"
        record '图片尺寸修改为：780'
    fi
    record $'\r\n          **********\r\n*********图片处理完毕*********\r\n          **********\r\n'
    record '已清空图片输入目录'
    record '已清空图片输出目录'
} >"$expected"

cmp -s "$expected" "$work/stdout.bin" || { echo "--- expected:"; cat -A "$expected"; fail "stdout differs"; }
[[ -d imgs && -d output_imgs ]] || fail "folders gone after clearing"
[[ -z $(ls -A imgs) && -z $(ls -A output_imgs) ]] || fail "folders not empty after clearing"
kill -0 "$app_pid" || fail "program ended early"
echo "e2e: passed (picture: $have_picture)"
