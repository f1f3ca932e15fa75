#!/usr/bin/env bash
# What the hostile regression set costs (tests/helpers/batch_runner under
# /usr/bin/time): the processor time and peak memory of each hostile file
# alone on one core, and the peak memory of one batch of all of them with each
# number of read-ahead workers given (default 16 and 4). Medians of RUNS runs
# (default 3). Files at or above LIMIT seconds (default 1) are marked.
#   RUNS=5 LIMIT=1 bench/run_hostile.sh [WORKERS...]
set -euo pipefail
source "$(dirname "$0")/common.sh"
runs=${RUNS:-3}
limit=${LIMIT:-1}
workers=("$@")
(( ${#workers[@]} > 0 )) || workers=(16 4)
"$root/scripts/setup" time
build_bench
inputs="$scratch/hostile"
rm -rf "$inputs"
"$root/build/tests/write_hostile_inputs" "$inputs"
set_up_runner


echo "file | CPU s (one core) | peak MiB"
worst=0
for file in "$inputs"/*; do
    results=$(for _ in $(seq "$runs"); do runner_batch 1 "$file"; done)
    cpu=$(median 1 <<<"$results")
    mark=$(awk -v c="$cpu" -v l="$limit" 'BEGIN { print (c >= l) ? " (at or above the limit)" : "" }')
    printf "%s | %s | %d%s\n" "$(basename "$file")" "$cpu" "$(( $(median 2 <<<"$results") / 1024 ))" "$mark"
    worst=$(awk -v a="$worst" -v b="$cpu" 'BEGIN { print (b > a) ? b : a }')
done
echo "worst file: $worst s"
echo "batch of all | workers | CPU s | peak MiB"
for count in "${workers[@]}"; do
    results=$(for _ in $(seq "$runs"); do runner_batch "$count" "$inputs"/*; done)
    printf "all %d files | %d | %s | %d\n" "$(ls "$inputs" | wc -l)" "$count" "$(median 1 <<<"$results")" \
        "$(( $(median 2 <<<"$results") / 1024 ))"
done
