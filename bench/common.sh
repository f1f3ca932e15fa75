# Shared by the bench/run_*.sh scripts (sourced): the build, the folders, and
# the generation and measurement of batches.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench="$root/build/bench/zelkora_bench"
floor="$root/build/bench/codec_floor"
python=/usr/bin/python3   # Debian's, where python3-pil lives
scratch="$root/build/bench-work"
batch="$root/build/bench-sets"
build_bench() {
    "$root/scripts/build" -DZELKORA_BUILD_BENCH=ON >/dev/null
    mkdir -p "$scratch"
}

make_set() {  # kind name width height count format: written in 8 slices at once
    local slice=$(( ($5 + 7) / 8 ))
    for first in $(seq 0 "$slice" $(( $5 - 1 ))); do
        "$bench" make-set "$batch/$1" "$2" "$3" "$4" "$first" $(( first + slice > $5 ? $5 - first : slice )) "$6" &
    done
    wait
}

# The photo batches both scripts run on.
make_batches() {
    if [[ ! -f $batch/done-2 ]]; then
        rm -rf "$batch"
        echo "bench: generating the batches (fixed seeds)"
        make_set jpeg12 camera12mp 4000 3000 20 jpeg
        make_set jpeg1 phone1mp 1152 864 400 jpeg
        make_set png cutout 2000 1500 10 png
        make_set tall page 1242 12000 30 screenshot
        for first in $(seq 0 25 175); do "$bench" make-products "$batch/product" "$first" 25 & done
        wait
        make_set progressive camera12mp 4000 3000 16 progressive
        touch "$batch/done-2"
    fi
    if [[ ! -f $batch/done-cmyk-1 ]]; then
        echo "bench: generating the CMYK batch and the 100 MP file (fixed seeds)"
        rm -rf "$batch/cmyk" "$batch/cmyk-plain" "$batch/huge"
        for first in $(seq 0 3 19); do
            "$bench" make-cmyk "$batch/cmyk" "$batch/cmyk-plain" "$first" $(( first + 3 > 20 ? 20 - first : 3 )) &
        done
        "$bench" make-huge "$batch/huge" &
        wait
        touch "$batch/done-cmyk-1"
    fi
}

# The codec floor's ready pictures of a batch: the results Zelkora makes,
# stored whole beside the batches (made once, untimed).
make_ready() {  # kind...
    local kind
    for kind in "$@"; do
        [[ -f $batch/ready/$kind/done ]] && continue
        rm -rf "$batch/ready/$kind"
        "$floor" prepare "$batch/$kind" "$batch/ready/$kind"
        touch "$batch/ready/$kind/done"
    done
}

fresh() {  # batch tool -> a working folder with imgs/ and output_imgs/
    local work="$scratch/$1-$2"
    rm -rf "$work"
    mkdir -p "$work/output_imgs"
    cp -r "$batch/$1" "$work/imgs"
    echo "$work"
}

# cores label batch command... ; appends "label batch cores wall_s peak_kib cpu_s load"
# to $scratch/results, load being the system's one-minute load average as the
# command ends. Every tool, the codec floor included, is timed as a whole
# process. The sampler runs on the cores after the measured ones where there
# are any.
measure() {
    local n=$1 label=$2 kind=$3 others wall largest user system summed load
    shift 3
    others=$(( n < $(nproc) ? n : 0 ))-$(( $(nproc) - 1 ))
    taskset -c "$others" "$python" "$root/bench/peak_memory.py" "$scratch/peak" \
        /usr/bin/time -f "%e %M %U %S" -o "$scratch/time" taskset -c "0-$((n - 1))" "$@" >/dev/null 2>"$scratch/stderr" ||
        { echo "bench: $label failed:"; cat "$scratch/stderr"; exit 1; }
    read -r wall largest user system <"$scratch/time"
    read -r _ summed <"$scratch/peak"
    read -r load _ </proc/loadavg
    echo "$label $kind $n $wall $(( summed > largest ? summed : largest ))" \
        "$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }') $load" >>"$scratch/results"
}

# For runner_batch: tests/helpers/batch_runner and the shim that reports more
# usable processors than the machine has (bench/usable_cores_shim.c).
set_up_runner() {
    runner="$root/build/tests/batch_runner"
    shim="$scratch/usable_cores_shim.so"
    cc -shared -fPIC -O2 -o "$shim" "$root/bench/usable_cores_shim.c"
}

# One batch_runner batch over the files given under /usr/bin/time, pinned to
# that many cores up to the machine's, beyond through the shim: "user+system
# seconds, peak KiB".
runner_batch() {  # workers files...
    local count=$1 work="$scratch/runner-batch"
    shift
    rm -rf "$work" && mkdir -p "$work/imgs" "$work/output_imgs" && cp -r "$@" "$work/imgs/"
    local prefix=(taskset -c "0-$((count - 1))")
    if (( count > $(nproc) )); then
        prefix=(env LD_PRELOAD="$shim" ZELKORA_BENCH_CORES="$count")
    fi
    (cd "$work" && "${prefix[@]}" /usr/bin/time -f "%U %S %M" -o "$work.time" "$runner" >/dev/null)
    awk '{ printf "%.2f %d\n", $1 + $2, $3 }' "$work.time"
}

median() {  # column: of the lines on standard input
    sort -n -k "$1" | awk -v c="$1" '{ v[NR] = $c } END { print v[int((NR + 1) / 2)] }'
}
