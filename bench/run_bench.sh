#!/usr/bin/env bash
# Zelkora against what people use instead and against the codec floor,
# every tool pinned to the same cores (taskset) and runs interleaved, on
# fresh copies of reproducible batches: a Pillow script run as one process
# per core, vipsthumbnail and ImageMagick (one thread each) run in parallel,
# all at the program's own settings, and the codec floor (in one process on
# as many threads: each file read and decoded at the scale Zelkora decodes
# at, and a ready 780-wide picture encoded at Zelkora's quality and
# subsampling; no resampling, no writing; bench/codec_floor.cpp), timed
# twice per run. The CMYK batch is run against libvips alone, the only peer
# that converts CMYK through its profile. Prints, at CORES cores (default
# 8), medians of RUNS runs (default 9): each batch's time over the floor and
# the fastest peer's over Zelkora's, every tool's time and peak memory;
# Zelkora over 1, 2, 4 and 8 cores; the resampler's cycles per output pixel
# against its count of 8-wide multiply-adds on one core
# (bench/resampler_cost.cpp); its peak memory on 12 MP progressive JPEGs
# over 16 cores; the output quality; the load the machine was under.
#   bench/run_bench.sh [RUNS] [CORES]
set -euo pipefail
source "$(dirname "$0")/common.sh"
runs=${1:-9}
cores=${2:-8}
"$root/scripts/setup" python3-pil libvips-tools imagemagick-6.q16 time
build_bench
make_batches
kinds="jpeg12 jpeg1 png tall product cmyk huge"
# shellcheck disable=SC2086
make_ready $kinds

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

floor_of() {  # cores kind
    measure "$1" codec-floor "$2" "$floor" "$batch/$2" "$batch/ready/$2"
}

: >"$scratch/results"
export -f vips_parallel magick_parallel
for run in $(seq "$runs"); do
    echo "bench: run $run of $runs"
    for kind in $kinds; do
        if [[ $kind != cmyk && $kind != huge ]]; then
            for n in 1 2 4 8; do
                [[ $n == "$cores" ]] && continue
                w=$(fresh "$kind" zelkora); measure "$n" zelkora "$kind" "$bench" run "$w"
                floor_of "$n" "$kind"
            done
        fi
        n=$cores
        floor_of "$n" "$kind"
        w=$(fresh "$kind" zelkora); measure "$n" zelkora "$kind" "$bench" run "$w"
        if [[ $kind != cmyk ]]; then
            w=$(fresh "$kind" pillow); measure "$n" pillow-pool "$kind" "$python" "$root/bench/pillow_pool.py" "$w/imgs" "$w/output_imgs"
        fi
        w=$(fresh "$kind" vips); measure "$n" vipsthumbnail "$kind" bash -c 'vips_parallel "$0" "$1"' "$n" "$w"
        if [[ $kind != cmyk ]]; then
            w=$(fresh "$kind" magick); measure "$n" imagemagick "$kind" bash -c 'magick_parallel "$0" "$1"' "$n" "$w"
        fi
        floor_of "$n" "$kind"
    done
    w=$(fresh progressive zelkora); measure 16 zelkora progressive "$bench" run "$w"
done

# The resampler alone on the last core, per batch: 8 pictures, 15 runs each.
: >"$scratch/resampler"
for kind in $kinds; do
    line=$(taskset -c "$(( $(nproc) - 1 ))" "$root/build/bench/resampler_cost" "$batch/$kind" 8 15)
    read -r load _ </proc/loadavg
    echo "$kind $line $load" >>"$scratch/resampler"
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
    -v ntall="$(count tall)" -v nproduct="$(count product)" -v ncmyk="$(count cmyk)" -v kinds="$kinds" \
    -v psnr12="$psnr12" -v psnr1="$psnr1" -v psnrp="$psnrp" -f "$root/bench/table.awk" \
    "$scratch/results" "$scratch/resampler"
