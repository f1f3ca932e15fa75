#!/usr/bin/env bash
# What hostile colour profiles cost a batch (tests/helpers/batch_runner under
# /usr/bin/time): the processor time of each hostile CMYK JPEG of the
# regression set alone on one core, and the peak memory (maximum resident
# set) of a batch of 32 small CMYK JPEGs whose profiles each declare a float
# table of 64 MiB, of 32 whose profiles hold a table of 3.8 MiB, just
# within the profile check's bounds, and of 32 PNGs of 8 KiB whose RGB
# profiles of nearly 8 MiB are deflated, with each number of read-ahead workers
# given (default 16 and 4). Up to the machine's cores the batch is pinned to
# that many (taskset); beyond, a shim reports that many usable processors
# (bench/usable_cores_shim.c). Medians of RUNS runs (default 3).
#   RUNS=5 bench/run_profiles.sh [WORKERS...]
set -euo pipefail
source "$(dirname "$0")/common.sh"
runs=${RUNS:-3}
workers=("$@")
(( ${#workers[@]} > 0 )) || workers=(16 4)
"$root/scripts/setup" time
build_bench
inputs="$scratch/profiles"
rm -rf "$inputs"
"$root/build/tests/write_hostile_inputs" "$inputs/all"
"$root/build/tests/write_hostile_inputs" "$inputs/declared" profiles
"$root/build/tests/write_hostile_inputs" "$inputs/held" large-profiles
"$root/build/tests/write_hostile_inputs" "$inputs/png" png-profiles
set_up_runner


echo "file | CPU s (one core) | peak MiB"
for file in "$inputs"/all/icc_*.jpg; do
    results=$(for _ in $(seq "$runs"); do runner_batch 1 "$file"; done)
    printf "%s | %s | %d\n" "$(basename "$file")" "$(median 1 <<<"$results")" \
        "$(( $(median 2 <<<"$results") / 1024 ))"
done
echo "batch of 32 | workers | CPU s | peak MiB"
for set in declared held png; do
    for count in "${workers[@]}"; do
        results=$(for _ in $(seq "$runs"); do runner_batch "$count" "$inputs/$set"/*; done)
        printf "%s | %d | %s | %d\n" "$set" "$count" "$(median 1 <<<"$results")" \
            "$(( $(median 2 <<<"$results") / 1024 ))"
    done
done
