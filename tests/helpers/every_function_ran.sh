#!/usr/bin/env bash
# Runs a Qt Test program and fails unless every test function it lists
# reported PASS or SKIP and the totals show no failure: a run whose tests
# never started (say, a Windows program that could not load a DLL) must not
# pass. A suite whose every function skipped exits 77, which ctest reports
# as skipped (SKIP_RETURN_CODE). Usage: every_function_ran.sh program [emulator...]
# A suite run in parts side by side: ZELKORA_TEST_FUNCTIONS="f g" runs and
# checks those functions alone, ZELKORA_TEST_OTHER_FUNCTIONS="f g" every
# function but those.
set -uo pipefail
program=$1
shift
run=("$@" "$program")
name=$(basename "$program")
fail() { echo "every_function_ran: $name: $*"; exit 1; }

# Without a session's runtime folder Qt makes runtime-$USER in the temporary
# folder and leaves it there: the run gets one of its own instead.
runtime=
if [[ -z ${XDG_RUNTIME_DIR:-} ]]; then
    runtime=$(mktemp -d)
    export XDG_RUNTIME_DIR=$runtime
fi
log=
trap 'rm -f "$log"; [[ -z $runtime ]] || rm -rf "$runtime"' EXIT

functions=$("${run[@]}" -functions 2>/dev/null | tr -d '\r' | sed -n 's/^\([A-Za-z_][A-Za-z_0-9]*\)()$/\1/p')
[[ -n $functions ]] || fail "lists no test functions"
for function in ${ZELKORA_TEST_FUNCTIONS:-} ${ZELKORA_TEST_OTHER_FUNCTIONS:-}; do
    grep -qx "$function" <<<"$functions" || fail "no test function $function"
done
if [[ -n ${ZELKORA_TEST_FUNCTIONS:-} ]]; then
    functions=$(tr ' ' '\n' <<<"$ZELKORA_TEST_FUNCTIONS")
elif [[ -n ${ZELKORA_TEST_OTHER_FUNCTIONS:-} ]]; then
    functions=$(grep -vxF -f <(tr ' ' '\n' <<<"$ZELKORA_TEST_OTHER_FUNCTIONS") <<<"$functions")
fi
selected=()
[[ -z ${ZELKORA_TEST_FUNCTIONS:-}${ZELKORA_TEST_OTHER_FUNCTIONS:-} ]] || selected=($functions)

log=$(mktemp ./.test-log.XXXXXX)  # relative: the same file for a Windows program
"${run[@]}" "${selected[@]}" -o "$log,txt"
status=$?
tr -d '\r' <"$log" >"$log.lf" && mv "$log.lf" "$log"
cat "$log"
(( status == 0 )) || fail "exit status $status"
grep -qE '^Totals: [0-9]+ passed, 0 failed' "$log" || fail "no totals without failures"

missing=()
passed=0
for function in $functions; do
    if grep -qE "^PASS   : [A-Za-z_0-9]+::$function\(" "$log"; then
        passed=$((passed + 1))
    elif ! grep -qE "^SKIP   : [A-Za-z_0-9]+::$function\(" "$log"; then
        missing+=("$function")
    fi
done
(( ${#missing[@]} == 0 )) || fail "no PASS or SKIP for: ${missing[*]}"
if (( passed == 0 )); then
    echo "every_function_ran: $name: every function skipped"
    exit 77
fi
echo "every_function_ran: $name: all $(wc -w <<<"$functions") functions ran"
