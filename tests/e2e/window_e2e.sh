#!/usr/bin/env bash
# Starts the real program under Xvfb in a fresh working folder, clicks its
# three buttons with xdotool and checks standard output byte for byte and
# the folders on disk.
set -euo pipefail

program=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
picture="$here/../../../shared/corpus/jpeg/testorig.jpg"   # 227 x 149

for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "e2e: $tool missing (scripts/setup installs it)"; exit 1; }
done

work=$(mktemp -d)
display_file=$(mktemp)
cleanup() {
    [[ -n ${app_pid:-} ]] && kill "$app_pid" 2>/dev/null || true
    [[ -n ${xvfb_pid:-} ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work" "$display_file"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s $display_file ]] && break; sleep 0.1; done
export DISPLAY=":$(cat "$display_file")"
unset QT_QPA_PLATFORM

cd "$work"
"$program" >"$work/stdout.bin" 2>"$work/stderr.txt" &
app_pid=$!
find_window() {  # name: waits up to 20 s for a visible window of that name
    timeout 20 xdotool search --sync --onlyvisible --name "$1" | head -n 1
}
window=$(find_window '^Zelkora V 1.7$')
[[ -n $window ]] || { echo "e2e: the window did not appear"; cat "$work/stderr.txt"; exit 1; }
sleep 0.5

click() {  # x y inside the window
    xdotool mousemove --window "$window" "$1" "$2" click 1
    sleep 0.7
}

fail() { echo "e2e: $*"; echo "--- stdout:"; cat -A "$work/stdout.bin"; exit 1; }

click 70 45     # 生成目录
[[ -d imgs && -d output_imgs ]] || fail "folders not created"
have_picture=false
if [[ -f $picture ]]; then
    mkdir -p imgs/子目录
    cp "$picture" "imgs/子目录/test orig.jpg"
    have_picture=true
fi

click 440 45    # 处理图片
click 170 45    # 清空目录, then answer the question box with Yes
box=$(find_window '^提示$')
[[ -n $box ]] || fail "the question box did not appear"
xdotool windowfocus --sync "$box"
xdotool key y
sleep 0.7

expected=$(mktemp)
{
    printf -- '---- 已创建图片输入目录（imgs）----\r\n\n'
    printf -- '---- 已创建图片输出目录（output_imgs）----\r\n\n'
    printf -- '---- 处理目录: %s/imgs----\r\n\n' "$work"
    if $have_picture; then
        printf -- '---- 处理目录: %s/imgs/子目录----\r\n\n' "$work"
        printf -- '---- 文件目录: %s/imgs/子目录/test orig.jpg----\r\n\n' "$work"
        printf -- '---- 输出目录：%s/output_imgs/test orig.jpg----\r\n\n' "$work"
        printf -- '---- 图片尺寸修改为：780----\r\n\n'
    fi
    printf -- '---- \r\n          **********\r\n*********图片处理完毕*********\r\n          **********\r\n----\r\n\n'
    printf -- '---- 已清空图片输入目录----\r\n\n'
    printf -- '---- 已清空图片输出目录----\r\n\n'
} >"$expected"

cmp -s "$expected" "$work/stdout.bin" || { echo "--- expected:"; cat -A "$expected"; fail "stdout differs"; }
[[ -d imgs && -d output_imgs ]] || fail "folders gone after clearing"
[[ -z $(ls -A imgs) && -z $(ls -A output_imgs) ]] || fail "folders not empty after clearing"
kill -0 "$app_pid" || fail "program ended early"
echo "e2e: passed (picture: $have_picture)"
