# Sourced by the scripts that need a screen. start_xvfb starts a virtual
# screen on a free display and exports DISPLAY once a client is served there;
# false, with Xvfb's messages, when none was within 10 s (it takes under
# 0.4 s on 2 loaded cores). stop_xvfb ends it and waits for its end, so that
# the next test's screen never meets this one's half gone.
start_xvfb() {
    local display_file display
    display_file=$(mktemp)
    xvfb_log=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >"$xvfb_log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [[ -s $display_file ]] || ! kill -0 "$xvfb_pid" 2>/dev/null && break
        sleep 0.1
    done
    display=$(cat "$display_file")
    rm -f "$display_file"
    [[ -n $display ]] || { echo "start_xvfb: Xvfb gave no display"; xvfb_state; return 1; }
    export DISPLAY=":$display"
    command -v xdotool >/dev/null || return 0
    for _ in $(seq 100); do
        xdotool getmouselocation >/dev/null 2>&1 && return 0
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "start_xvfb: no client was served on $DISPLAY"
    xvfb_state
    return 1
}

stop_xvfb() {
    [[ -n ${xvfb_pid:-} ]] || return 0
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
    rm -f "${xvfb_log:-}"
}

# xvfb_state: whether the screen still runs, and what Xvfb said, for a
# failure's report.
xvfb_state() {
    [[ -n ${xvfb_pid:-} ]] || return 0
    if kill -0 "$xvfb_pid" 2>/dev/null; then
        echo "xvfb: running on $DISPLAY"
    else
        echo "xvfb: ended; it said:"
        tail -n 20 "$xvfb_log"
    fi
}
