#!/usr/bin/env bash
# Unpacks zelkora-win64.zip into an empty folder and runs a batch with its
# zelkora.exe under a fresh Wine prefix, with no Qt or DLL path in the
# environment: clicks 处理图片 under Xvfb, then checks the records byte for
# byte and the pictures written. Exit 77 (skipped) without the shared corpus.
set -euo pipefail
zip=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb.sh"
source "$here/wait_for.sh"
corpus="$here/../../../shared/corpus"
jpeg="$corpus/jpeg/testorig.jpg"        # 227 x 149
png="$corpus/pngsuite/basn6a08.png"     # 32 x 32 RGBA
[[ -f $jpeg && -f $png ]] || { echo "windows_zip: no shared corpus beside the project"; exit 77; }
[[ -f $zip ]] || { echo "windows_zip: $zip missing (scripts/package-windows makes it)"; exit 1; }
for tool in Xvfb xdotool unzip file wine; do
    command -v "$tool" >/dev/null || { echo "windows_zip: $tool missing"; exit 1; }
done

work=$(mktemp -d)
cleanup() {
    [[ -n ${app_pid:-} ]] && kill "$app_pid" 2>/dev/null || true
    stop_xvfb
    WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "windows_zip: $*"; [[ -f $work/run/stdout.bin ]] && { echo "--- stdout:"; cat -A "$work/run/stdout.bin"; }; exit 1; }

mkdir "$work/unpacked"
unzip -q "$zip" -d "$work/unpacked"
folder="$work/unpacked/zelkora-win64"
expected_files="Qt5Core.dll Qt5Gui.dll Qt5Widgets.dll imageformats/qgif.dll imageformats/qico.dll libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll translations/qtbase_zh_CN.qm zelkora.exe"
actual_files=$(cd "$folder" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | xargs)
[[ $actual_files == "$expected_files" ]] || fail "the zip holds: $actual_files"
! grep -a -l -e "$HOME/" -e '/usr/' -e "$(dirname "$zip")" -r "$folder" || fail "paths of the build machine inside"

start_xvfb

# Only what any Windows user has: no Qt variable, no WINEPATH.
clean_env=(env -i "HOME=$HOME" "PATH=$PATH" "DISPLAY=$DISPLAY"
           "WINEPREFIX=$work/prefix" WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=")
"${clean_env[@]}" wineboot -i >/dev/null 2>&1

run="$work/run"
mkdir -p "$run/imgs" "$run/output_imgs"
cp "$jpeg" "$run/imgs/a.jpg"
cp "$jpeg" "$run/imgs/b.png"    # a JPEG under a PNG name
cp "$png" "$run/imgs/c.png"
# A 1 x 1 GIF under a PNG name: read through the zip's own GIF plugin.
printf 'GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;' >"$run/imgs/d.png"
cd "$run"
"${clean_env[@]}" wine "$folder/zelkora.exe" >"$run/stdout.bin" 2>"$run/stderr.txt" &
app_pid=$!
window=$(find_window 60 '^Zelkora V 1.7$') || { cat "$run/stderr.txt"; fail "the window did not appear"; }
xdotool mousemove --window "$window" 440 45 click 1    # 处理图片
banner=$'\r\n          **********\r\n*********图片处理完毕*********\r\n          **********\r\n'
# The banner is the run's last record, written in one piece.
wait_for 30 has_text "$run/stdout.bin" '*********图片处理完毕*********' || true

w=$("${clean_env[@]}" winepath -w "$run" 2>/dev/null | tr -d '\r')
record() { printf -- '---- %s----\r\n\r\n' "$1"; }
records_of() {  # name: the records of one file, in order
    record "文件目录: $w\\imgs\\$1"
    case $1 in
        a.jpg) record "输出目录：$w\\output_imgs\\a.jpg"; record '图片尺寸修改为：780' ;;
        b.png) record '修正文件格式为 jpg'; record "输出目录：$w\\output_imgs\\b.jpg"; record '图片尺寸修改为：780' ;;
        c.png) record "输出目录：$w\\output_imgs\\c.png"; record '图片尺寸修改为：780'; record '图片格式修改为：jpg' ;;
        d.png) record '不受支持的格式'; record "输出目录：$w\\output_imgs\\d.png"; record '图片尺寸修改为：780'
               record '图片格式修改为：jpg' ;;
    esac
}
# The walk takes the files in the folder's listing order; each file's records are exact.
order=$(grep -a -o '文件目录: [^-]*' "$run/stdout.bin" | sed 's/.*\\//' | xargs)
[[ $(tr ' ' '\n' <<<"$order" | LC_ALL=C sort | xargs) == "a.jpg b.png c.png d.png" ]] || fail "files visited: $order"
expected="$work/expected.bin"
{
    record "处理目录: $w\\imgs"
    for name in $order; do records_of "$name"; done
    record "$banner"
} >"$expected"
cmp -s "$expected" "$run/stdout.bin" || { echo "--- expected:"; cat -A "$expected"; fail "stdout differs"; }

size_of() { file -b "$1" | grep -o '[0-9]*x[0-9]*' | tail -n 1; }
[[ $(cd imgs && ls | xargs) == "a.jpg b.jpg c.png d.png" ]] || fail "imgs holds: $(ls imgs | xargs)"
[[ $(cd output_imgs && ls | xargs) == "a.jpg b.jpg c.jpg d.jpg" ]] || fail "output_imgs holds: $(ls output_imgs | xargs)"
[[ $(size_of output_imgs/a.jpg) == 780x511 && $(size_of output_imgs/b.jpg) == 780x511 ]] || fail "JPEG sizes"
[[ $(size_of output_imgs/c.jpg) == 780x780 ]] && file -b output_imgs/c.jpg | grep -q '^JPEG' || fail "c.jpg"
[[ $(size_of output_imgs/d.jpg) == 780x780 ]] || fail "d.jpg from the GIF"
kill -0 "$app_pid" || fail "program ended early"
echo "windows_zip: passed"
