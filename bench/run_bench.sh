#!/usr/bin/env bash
# Zelkora against what people use instead, every tool pinned to the same
# cores (taskset) and runs interleaved, on fresh copies of reproducible
# batches: a Pillow script run as one process per core, vipsthumbnail and
# ImageMagick (one thread each) run in parallel, and the codec floor (decode
# at Zelkora's scale and encode of the result, threads in one process,
# bench/codec_floor.cpp). Prints the table at CORES cores (default 8),
# Zelkora's scaling over 1, 2, 4 and 8 cores, its peak memory on 12 MP
# progressive JPEGs over 16 cores, and the output quality. Medians over RUNS
# runs (default 3); memory is the peak of the sum over a tool's processes.
#   bench/run_bench.sh [RUNS] [CORES]
set -euo pipefail
source "$(dirname "$0")/common.sh"
runs=${1:-3}
cores=${2:-8}
"$root/scripts/setup" python3-pil libvips-tools imagemagick-6.q16 time
build_bench
make_batches

vips_parallel() {  # cores work: vipsthumbnail per file, one process per core
    local n=$1 work=$2
    find "$work/imgs" -name '*.jpg' -print0 |
        xargs -0 -r -P "$n" -n 4 vipsthumbnail --size 780x -o "$work/output_imgs/%s.jpg[Q=100,subsample_mode=off]"
    find "$work/imgs" -name '*.png' -print0 |
        xargs -0 -r -P "$n" -n 4 vipsthumbnail --size 780x -o "$work/output_imgs/%s.jpg[Q=90,subsample_mode=off,background=255]"
}

# ImageMagick as a user scripts it: one single-threaded process per file and
# core, JPEGs read at twice the target size, PNGs flattened onto white.
magick_parallel() {  # cores work
    local n=$1 work=$2
    find "$work/imgs" -name '*.jpg' -print0 | xargs -0 -r -P "$n" -I{} sh -c \
        'convert-im6.q16 -limit thread 1 -define jpeg:size=1560x "$1" -resize 780x -quality 100 -sampling-factor 1x1 "$2/$(basename "$1")"' \
        _ {} "$work/output_imgs"
    find "$work/imgs" -name '*.png' -print0 | xargs -0 -r -P "$n" -I{} sh -c \
        'convert-im6.q16 -limit thread 1 "$1" -resize 780x -background white -flatten -quality 90 -sampling-factor 1x1 "$2/$(basename "$1" .png).jpg"' \
        _ {} "$work/output_imgs"
}

: >"$scratch/results"
export -f vips_parallel magick_parallel
for run in $(seq "$runs"); do
    echo "bench: run $run of $runs"
    for kind in jpeg12 jpeg1 png tall product; do
        for n in 1 2 4 8; do
            [[ $n == "$cores" ]] && continue
            w=$(fresh "$kind" zelkora); measure "$n" zelkora "$kind" "$bench" run "$w"
            measure "$n" codec-floor "$kind" "$floor" "$batch/$kind"
        done
        n=$cores
        w=$(fresh "$kind" zelkora); measure "$n" zelkora "$kind" "$bench" run "$w"
        w=$(fresh "$kind" pillow); measure "$n" pillow-pool "$kind" "$python" "$root/bench/pillow_pool.py" "$w/imgs" "$w/output_imgs"
        w=$(fresh "$kind" vips); measure "$n" vipsthumbnail "$kind" bash -c 'vips_parallel "$0" "$1"' "$n" "$w"
        w=$(fresh "$kind" magick); measure "$n" imagemagick "$kind" bash -c 'magick_parallel "$0" "$1"' "$n" "$w"
        measure "$n" codec-floor "$kind" "$floor" "$batch/$kind"
    done
    w=$(fresh progressive zelkora); measure 16 zelkora progressive "$bench" run "$w"
done

# Quality: outputs against a double-precision Lanczos of the full-resolution source.
w=$(fresh jpeg12 zelkora); "$bench" run "$w" >/dev/null 2>&1
psnr12=$("$bench" psnr "$batch/jpeg12/camera12mp_0.jpg" "$w/output_imgs/camera12mp_0.jpg" | awk '{ print $2 }')
w=$(fresh jpeg1 zelkora); "$bench" run "$w" >/dev/null 2>&1
psnr1=$("$bench" psnr "$batch/jpeg1/phone1mp_0.jpg" "$w/output_imgs/phone1mp_0.jpg" | awk '{ print $2 }')
w=$(fresh product zelkora); "$bench" run "$w" >/dev/null 2>&1
psnrp=$("$bench" psnr "$batch/product/product_1.jpg" "$w/output_imgs/product_1.jpg" | awk '{ print $2 }')

count() { find "$batch/$1" -type f | wc -l; }
awk -v runs="$runs" -v cores="$cores" -v n12="$(count jpeg12)" -v n1="$(count jpeg1)" -v npng="$(count png)" \
    -v ntall="$(count tall)" -v nproduct="$(count product)" \
    -v psnr12="$psnr12" -v psnr1="$psnr1" -v psnrp="$psnrp" -f "$root/bench/table.awk" "$scratch/results"
