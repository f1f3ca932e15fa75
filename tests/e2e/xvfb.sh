# Sourced by the end-to-end scripts. start_xvfb starts a virtual screen on a
# free display, sets xvfb_pid for the caller's cleanup and exports DISPLAY;
# false when Xvfb gave no display within 10 s (it takes under 0.4 s on 2
# loaded cores).
start_xvfb() {
    local display_file display
    display_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [[ -s $display_file ]] || ! kill -0 "$xvfb_pid" 2>/dev/null && break
        sleep 0.1
    done
    display=$(cat "$display_file")
    rm -f "$display_file"
    [[ -n $display ]] || { echo "start_xvfb: Xvfb gave no display"; return 1; }
    export DISPLAY=":$display"
}
