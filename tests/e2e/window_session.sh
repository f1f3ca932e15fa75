# Sourced by the end-to-end scripts that drive the window, after they define
# fail MESSAGE; brings xvfb.sh and wait_for.sh along.
source "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"
source "$(dirname "${BASH_SOURCE[0]}")/wait_for.sh"

# start_session NAME: checks for Xvfb and xdotool, makes the fresh working
# folder $work (removed at exit with the program, $app_pid once started, and
# the virtual screen) and starts the screen.
start_session() {
    local tool
    for tool in Xvfb xdotool; do
        command -v "$tool" >/dev/null || { echo "$1: $tool missing (scripts/setup --test installs it)"; exit 1; }
    done
    work=$(mktemp -d)
    trap end_session EXIT
    # Else Qt makes runtime-$USER in the temporary folder and leaves it there.
    if [[ -z ${XDG_RUNTIME_DIR:-} ]]; then
        mkdir -m 700 "$work/.runtime"
        export XDG_RUNTIME_DIR=$work/.runtime
    fi
    start_xvfb
    unset QT_QPA_PLATFORM
}

end_session() {
    [[ -n ${app_pid:-} ]] && kill "$app_pid" 2>/dev/null || true
    stop_xvfb
    rm -rf "$work"
}

# clear_folders_answering_yes WINDOW COMMAND...: clicks 清空目录 in WINDOW
# until the question box shows, then answers it with Yes until COMMAND
# succeeds. While the box is open the window takes no clicks, and keys
# reach only the box.
clear_folders_answering_yes() {
    session_window=$1
    shift
    act_until 30 click_clear_folders question_box_shown || fail "the question box did not appear"
    xdotool windowfocus --sync "$session_box"
    # A click into the box gives it the keyboard under Wine too.
    xdotool mousemove --window "$session_box" 30 30 click 1
    act_until 30 press_yes "$@" || fail "the question box took no answer"
}

click_clear_folders() { xdotool mousemove --window "$session_window" 170 45 click 1; }
question_box_shown() { session_box=$(find_window 1 '^提示$'); }
press_yes() { xdotool key y 2>/dev/null; }
