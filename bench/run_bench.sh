#!/usr/bin/env bash
# Zelkora against the tools people use instead, on fresh copies of one
# reproducible batch: ImageMagick, a Pillow script, libvips, and the djpeg
# decode floor. Prints one table of medians over RUNS runs (default 5).
#   bench/run_bench.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
"$root/scripts/setup" imagemagick python3-pil libvips-tools libjpeg-turbo-progs time
"$root/scripts/build" -DZELKORA_BUILD_BENCH=ON >/dev/null
bench="$root/build/bench/zelkora_bench"
python=/usr/bin/python3   # Debian's, where python3-pil lives
scratch="$root/build/bench-work"
batch="$root/build/bench-batch"

if [[ ! -f $batch/done ]]; then
    rm -rf "$batch"
    echo "bench: generating the batch (fixed seed)"
    "$bench" make "$batch"
    touch "$batch/done"
fi

fresh() {  # kind -> a working folder with imgs/ and output_imgs/
    local work="$scratch/$1-$2"
    rm -rf "$work"
    mkdir -p "$work/output_imgs"
    cp -r "$batch/$1" "$work/imgs"
    echo "$work"
}

measure() {  # label kind command... ; appends "label kind wall_s rss_kib"
    local label=$1 kind=$2
    shift 2
    /usr/bin/time -f "%e %M" -o "$scratch/time" "$@" >/dev/null 2>"$scratch/stderr" ||
        { echo "bench: $label failed:"; cat "$scratch/stderr"; exit 1; }
    echo "$label $kind $(cat "$scratch/time")" >>"$scratch/results"
}

vips_each() {  # folder: resize each picture to 780 wide, PNG flattened on white
    local out=$1/output_imgs file width
    for file in "$1"/imgs/*; do
        width=$(vipsheader -f width "$file")
        scale=$(awk -v w="$width" 'BEGIN { printf "%.9f", 780 / w }')
        name=$(basename "$file")
        if [[ $file == *.png ]]; then
            vips flatten "$file" "$1/flat.v" --background 255
            vips resize "$1/flat.v" "$out/${name%.*}.jpg" "$scale" --kernel lanczos3
        else
            vips resize "$file" "$out/$name[Q=100]" "$scale" --kernel lanczos3
        fi
    done
}

djpeg_each() {
    local file
    for file in "$1"/imgs/*.jpg; do djpeg -outfile /dev/null "$file"; done
}

mkdir -p "$scratch"
: >"$scratch/results"
export -f vips_each djpeg_each
for run in $(seq "$runs"); do
    echo "bench: run $run of $runs"
    for kind in jpeg png; do
        w=$(fresh "$kind" zelkora); measure zelkora "$kind" "$bench" run "$w"
        w=$(fresh "$kind" pillow); measure pillow "$kind" "$python" "$root/bench/pillow_batch.py" "$w/imgs" "$w/output_imgs"
        w=$(fresh "$kind" magick)
        if [[ $kind == jpeg ]]; then
            measure imagemagick "$kind" mogrify -path "$w/output_imgs" -filter Lanczos -resize 780x -quality 100 "$w"/imgs/*.jpg
        else
            measure imagemagick "$kind" mogrify -path "$w/output_imgs" -format jpg -filter Lanczos -resize 780x \
                -background white -alpha remove -alpha off -quality 75 "$w"/imgs/*.png
        fi
        w=$(fresh "$kind" vips); measure libvips "$kind" bash -c 'vips_each "$0"' "$w"
        [[ $kind == jpeg ]] && { w=$(fresh jpeg djpeg); measure djpeg-floor jpeg bash -c 'djpeg_each "$0"' "$w"; }
    done
done

w=$(fresh jpeg zelkora); median_ms=$("$bench" per-picture "$w" 2>&1 >/dev/null | awk '/median_ms/ { print $2 }')
w=$(fresh png zelkora); median_png_ms=$("$bench" per-picture "$w" 2>&1 >/dev/null | awk '/median_ms/ { print $2 }')

w=$(fresh jpeg zelkora); "$bench" run "$w" >/dev/null 2>&1
psnr=$("$bench" psnr "$batch/jpeg/camera12mp_0.jpg" "$w/output_imgs/camera12mp_0.jpg" | awk '{ print $2 }')
psnr24=$("$bench" psnr "$batch/jpeg/camera24mp_0.jpg" "$w/output_imgs/camera24mp_0.jpg" | awk '{ print $2 }')

if [[ ! -f $batch/huge/done ]]; then
    echo "bench: generating one 12000 x 8400 JPEG"
    "$bench" make-huge "$batch/huge"
    touch "$batch/huge/done"
fi
rm -rf "$scratch/huge"; mkdir -p "$scratch/huge/output_imgs"; cp "$batch/huge/"*.jpg -t "$scratch/huge/" && mkdir "$scratch/huge/imgs" && mv "$scratch/huge/"*.jpg "$scratch/huge/imgs/"
/usr/bin/time -f "%e %M" -o "$scratch/time" "$bench" run "$scratch/huge" >/dev/null 2>&1
read -r huge_s huge_kib <"$scratch/time"

count() { find "$batch/$1" -type f \( -name '*.jpg' -o -name '*.png' \) | wc -l; }
awk -v runs="$runs" -v njpeg="$(count jpeg)" -v npng="$(count png)" \
    -v median_ms="$median_ms" -v median_png_ms="$median_png_ms" -v psnr="$psnr" -v psnr24="$psnr24" \
    -v huge_s="$huge_s" -v huge_kib="$huge_kib" -f "$root/bench/table.awk" "$scratch/results"
