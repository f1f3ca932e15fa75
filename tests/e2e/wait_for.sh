# Sourced by the end-to-end scripts.

# wait_for SECONDS COMMAND...: runs the command every tenth of a second
# until it succeeds; false when it has not within SECONDS.
wait_for() {
    local tries=$(($1 * 10))
    shift
    until "$@"; do
        ((--tries > 0)) || return 1
        sleep 0.1
    done
}

# act_until SECONDS ACTION COMMAND...: runs ACTION, then waits a second for
# the command to succeed, again and again; false when it has not within
# SECONDS. For input the program may drop: it drops what comes while a
# batch runs or just after, until its queue is empty.
act_until() {
    local rounds=$1 action=$2
    shift 2
    while ((rounds-- > 0)); do
        "$action"
        wait_for 1 "$@" && return 0
    done
    return 1
}

# find_window SECONDS NAME: prints the first visible window whose name
# matches the pattern NAME, once there is one; false when none appeared
# within SECONDS. xdotool releases before 2021 (Debian 12 has one) end a
# whole search with "BadWindow" when any window closes while the search
# reads it, and Wine opens and closes windows as a program starts: such a
# search counts as not found yet, is logged, and the next one follows.
find_window() {
    local deadline=$((SECONDS + $1)) name=$2 found
    while ((SECONDS < deadline)); do
        found=$(xdotool search --onlyvisible --name "$name" 2>&1)
        if grep -qE '^[0-9]+$' <<<"$found"; then
            grep -m 1 -E '^[0-9]+$' <<<"$found"
            return 0
        fi
        grep -q BadWindow <<<"$found" &&
            echo "find_window: xdotool's search met a window closed during it (BadWindow); searching again" >&2
        sleep 0.1
    done
    declare -F xvfb_state >/dev/null && xvfb_state >&2
    return 1
}

# has_text FILE TEXT: FILE holds TEXT, one line of bytes (no pattern).
has_text() {
    grep -aqF -- "$2" "$1"
}
