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

# has_text FILE TEXT: FILE holds TEXT, one line of bytes (no pattern).
has_text() {
    grep -aqF -- "$2" "$1"
}
