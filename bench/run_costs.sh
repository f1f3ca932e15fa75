#!/usr/bin/env bash
# What Zelkora's choices cost, on reproducible batches, runs interleaved and
# pinned to the same cores (taskset), medians over RUNS runs (default 5) on
# CORES cores (default 8):
# - colour management: 20 Adobe CMYK JPEGs of 12 MP, photo-like pictures
#   separated through Ghostscript's default CMYK profile, converted through
#   that embedded profile, against the very same files without it, which
#   take the plain formula;
# - metadata: the 12 MP and 1 MP photo batches with a camera's Exif (make,
#   model, date, copyright, a MakerNote, GPS, a thumbnail; Orientation 1)
#   against the same files without it;
# - the default quality: the codec floor's encode of the results written
#   without a quality setting (the RGBA PNGs, the screenshots, the product
#   photos) at 90, the default, against libjpeg's 75 at 4:2:0: time and bytes.
#   bench/run_costs.sh [RUNS] [CORES]
set -euo pipefail
source "$(dirname "$0")/common.sh"
runs=${1:-5}
cores=${2:-8}
"$root/scripts/setup" time libgs-common   # the CMYK batches use Ghostscript's profile
build_bench
make_batches
if [[ ! -f $batch/done-exif-1 ]]; then
    echo "bench: generating the Exif batches"
    rm -rf "$batch/jpeg12-exif" "$batch/jpeg1-exif"
    "$bench" add-exif "$batch/jpeg12" "$batch/jpeg12-exif"
    "$bench" add-exif "$batch/jpeg1" "$batch/jpeg1-exif"
    touch "$batch/done-exif-1"
fi
make_ready png tall product

: >"$scratch/results"
: >"$scratch/encoded"
for run in $(seq "$runs"); do
    echo "bench: run $run of $runs"
    for kind in cmyk cmyk-plain jpeg12-exif jpeg12 jpeg1-exif jpeg1; do
        w=$(fresh "$kind" zelkora); measure "$cores" zelkora "$kind" "$bench" run "$w"
    done
    for kind in png tall product; do
        for quality in 90 75; do
            taskset -c "0-$((cores - 1))" "$floor" "$batch/$kind" "$batch/ready/$kind" "$cores" "$quality" 2>&1 >/dev/null |
                awk -v kind="$kind" -v quality="$quality" '/^floor_ms/ { print quality, kind, $2 / 1000, $6 }' \
                    >>"$scratch/encoded"
        done
    done
done
awk -v runs="$runs" -v cores="$cores" -f "$root/bench/costs.awk" "$scratch/results" "$scratch/encoded"
