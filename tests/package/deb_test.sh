#!/usr/bin/env bash
# Makes the Debian package and checks it: the validators on the installed
# files, the icon lookup rule, lintian, where the files land. In CI, as root,
# it installs the package for real, starts zelkora the way the menu entry
# does from another folder, runs one batch there, starts the menu entry
# through a launcher and removes the package.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
picture="$root/../shared/corpus/jpeg/testorig.jpg"   # 227 x 149
source "$root/tests/e2e/xvfb.sh"
source "$root/tests/e2e/wait_for.sh"

say() { echo "deb: $*"; }
fail() { echo "deb: FAILED: $*"; exit 1; }

work=$(mktemp -d)
cleanup() {
    [[ -n ${app_pid:-} ]] && kill "$app_pid" 2>/dev/null || true
    stop_xvfb
    if [[ -n ${installed_here:-} ]] && dpkg-query -W zelkora >/dev/null 2>&1; then
        DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 purge -y -qq zelkora >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

"$root/scripts/package-deb"
package=$(ls "$root"/build/zelkora_*.deb)
version=$(dpkg-deb -f "$package" Version)
[[ $(basename "$package") == "zelkora_${version}_$(dpkg --print-architecture).deb" ]] ||
    fail "unexpected package name $(basename "$package")"

check_versions_agree() {
    local changelog metainfo
    changelog=$(sed -n '1s/^zelkora (\([^)]*\)).*/\1/p' "$root/packaging/linux/changelog")
    metainfo=$(grep -o -m1 '<release version="[^"]*"' "$root"/packaging/linux/*.metainfo.xml | cut -d'"' -f2)
    [[ $changelog == "$version" ]] || fail "changelog names $changelog, the package is $version"
    [[ $metainfo == "$version" ]] || fail "metainfo's latest release is $metainfo, the package is $version"
}

check_installed_files() {  # stage: a DESTDIR holding the installed tree
    local stage=$1 report
    report=$(desktop-file-validate "$stage/usr/share/applications/zelkora.desktop" 2>&1) ||
        fail "desktop-file-validate: $report"
    [[ -z $report ]] || fail "desktop-file-validate says: $report"
    appstreamcli validate --no-net "$stage"/usr/share/metainfo/*.metainfo.xml ||
        fail "appstreamcli validate"
    appstreamcli validate-tree --no-net "$stage/usr" || fail "appstreamcli validate-tree"
    local entry="$stage/usr/share/applications/zelkora.desktop"
    grep -qx 'Terminal=true' "$entry" || fail "the menu entry does not open a terminal"
    grep -qx 'Icon=zelkora' "$entry" || fail "the menu entry names another icon"
    [[ -x $stage/usr/bin/$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry") ]] ||
        fail "the menu entry starts a program the package lacks"
}

# Icon lookups search only the folders hicolor's index.theme lists, and a
# picture must have the size its folder names.
check_icon_lookup() {
    local stage=$1 icon folder listed
    listed=$(sed -n 's/^Directories=//p' /usr/share/icons/hicolor/index.theme | tr ',' '\n')
    local found=0
    while IFS= read -r icon; do
        folder=${icon#"$stage"/usr/share/icons/hicolor/}
        folder=${folder%/zelkora.png}
        grep -qxF "$folder" <<<"$listed" || fail "hicolor lists no folder $folder"
        local side=${folder%%x*}
        file "$icon" | grep -q "PNG image data, $side x $side," || fail "$icon is not $side x $side"
        found=$((found + 1))
    done < <(find "$stage/usr/share/icons/hicolor" -name zelkora.png)
    [[ $found -gt 0 ]] || fail "no themed icon installed"
}

check_lintian() {
    local report
    report=$(lintian --display-info --pedantic "$package" 2>&1) || true
    [[ -z $report ]] && report="(nothing to report)"
    say "lintian: $report"
    ! grep -q '^E:' <<<"$report" || fail "lintian reports errors"
}

check_contents() {
    local listing path
    listing=$(dpkg -c "$package" | awk '{print $6}')
    for path in ./usr/bin/zelkora ./usr/share/applications/zelkora.desktop \
                ./usr/share/icons/hicolor/96x96/apps/zelkora.png \
                ./usr/share/metainfo/org.zelkora.zelkora.metainfo.xml \
                ./usr/share/man/man1/zelkora.1.gz \
                ./usr/share/doc/zelkora/copyright ./usr/share/doc/zelkora/changelog.gz; do
        grep -qxF "$path" <<<"$listing" || fail "the package lacks $path"
    done
    ! grep -v -e '^\./usr/$' -e '^\./usr/bin/' -e '^\./usr/share/' <<<"$listing" ||
        fail "files outside /usr/bin and /usr/share"
    ! dpkg -c "$package" | awk '$2 != "root/root"' | grep . || fail "files not owned by root"
    dpkg-deb -f "$package" Depends | grep -q 'qttranslations5-l10n' || fail "Depends lacks the Qt translations"
    dpkg-deb -f "$package" Depends | grep -q 'libqt5widgets5' || fail "Depends lacks the computed libraries"
    dpkg-deb -f "$package" Recommends | grep -q 'fonts-wqy-microhei' || fail "Recommends names no CJK font"
    # The menu entry opens a terminal, which a desktop may lack.
    dpkg-deb -f "$package" Recommends | grep -qF 'xterm | x-terminal-emulator' || fail "Recommends names no terminal"
    [[ $(dpkg-deb -f "$package" Section) == graphics ]] || fail "section is not graphics"
}


# Starts the menu entry's command in a folder of its own, presses 处理图片
# and checks that the batch worked in that folder.
check_installed_program_runs() {
    local folder="$work/somewhere else" command window
    mkdir -p "$folder/imgs"
    [[ -f $picture ]] && cp "$picture" "$folder/imgs/photo.jpg"
    command=$(sed -n 's/^Exec=//p' /usr/share/applications/zelkora.desktop)
    start_xvfb
    unset QT_QPA_PLATFORM
    (cd "$folder" && exec $command) >"$work/stdout.bin" 2>"$work/stderr.txt" &
    app_pid=$!
    window=$(find_window 20 "^Zelkora V $version\$") ||
        { cat "$work/stderr.txt"; fail "the installed program showed no window"; }
    xdotool mousemove --window "$window" 440 45 click 1   # 处理图片
    wait_for 10 has_text "$work/stdout.bin" '图片处理完毕' || true
    grep -qF -- "---- 处理目录: $folder/imgs----" "$work/stdout.bin" ||
        { cat -A "$work/stdout.bin"; fail "the batch did not walk $folder/imgs"; }
    [[ -d $folder/output_imgs ]] || fail "no output_imgs in the start folder"
    if [[ -f $picture ]]; then
        file "$folder/output_imgs/photo.jpg" | grep -q 'JPEG image data.*, 780x' ||
            fail "the picture was not brought to 780 wide"
    fi
    kill "$app_pid"; wait "$app_pid" 2>/dev/null || true; app_pid=
}

process_ended() { ! kill -0 "$1" 2>/dev/null; }
is_file() { [[ -f $1 ]]; }

# The menu entry as a desktop's launcher starts it (gtk-launch, GLib's rules
# for Terminal=true): the terminal the package recommends opens with the
# program in it, in the launcher's folder, and ends when the program does.
check_menu_entry_starts_in_a_terminal() {
    local folder="$work/menu start" window pid parent
    command -v xterm >/dev/null || fail "the recommended terminal did not come along (xterm)"
    mkdir -p "$folder/imgs"
    [[ -f $picture ]] && cp "$picture" "$folder/imgs/photo.jpg"
    (cd "$folder" && gtk-launch zelkora) || fail "gtk-launch zelkora"
    window=$(find_window 20 "^Zelkora V $version\$") || fail "the menu entry showed no window"
    pid=$(xdotool getwindowpid "$window")
    app_pid=$pid
    parent=$(ps -o ppid= -p "$pid" | tr -d ' ')
    [[ $(ps -o comm= -p "$parent") == xterm ]] || fail "the program runs outside a terminal ($(ps -o comm= -p "$parent"))"
    xdotool mousemove --window "$window" 440 45 click 1   # 处理图片
    if [[ -f $picture ]]; then
        wait_for 10 is_file "$folder/output_imgs/photo.jpg" || fail "the batch did not run in the launcher's folder"
    fi
    kill "$pid"
    wait_for 10 process_ended "$parent" || fail "the terminal stayed open after the program ended"
    app_pid=
}

install_for_real() {
    say "installing $package with apt-get"
    local apt=(env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -qq "$package")
    installed_here=yes
    "${apt[@]}" >/dev/null || { apt-get update -qq && "${apt[@]}" >/dev/null; } || fail "apt-get install"
    [[ $(command -v zelkora) == /usr/bin/zelkora ]] || fail "zelkora is not on the PATH"
    [[ -f /usr/share/qt5/translations/qtbase_zh_CN.qm ]] || fail "the Qt translations did not come along"
}

remove_for_real() {
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 purge -y -qq zelkora >/dev/null || fail "apt-get purge"
    ! dpkg-query -W -f='${Status}' zelkora 2>/dev/null | grep -q installed || fail "still installed"
    [[ ! -e /usr/bin/zelkora && ! -e /usr/share/applications/zelkora.desktop ]] || fail "files left behind"
    installed_here=
}

check_versions_agree
DESTDIR="$work/stage" cmake --install "$root/build" --prefix /usr >/dev/null
check_installed_files "$work/stage"
check_icon_lookup "$work/stage"
check_contents
check_lintian
say "package $(basename "$package"): $(du -k "$package" | cut -f1) KiB"
say "Depends: $(dpkg-deb -f "$package" Depends)"

if [[ ${CI:-} != true || $(id -u) -ne 0 ]]; then
    say "skipping the real install (it runs in CI as root: CI=true, uid 0)"
else
    install_for_real
    check_installed_program_runs
    check_menu_entry_starts_in_a_terminal
    remove_for_real
    say "installed, ran in another folder and removed"
fi
say "passed"
