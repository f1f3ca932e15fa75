# Reads "tool batch cores wall_s rss_kib" lines (one per run, runs
# interleaved) and prints medians: the table at the chosen core count with
# each tool's time over Zelkora's and over the batch's floor, Zelkora's
# scaling, and its memory on progressive JPEGs; the floor is codec-floor.
function median(list, n,    i, j, t, a) {
    for (i = 1; i <= n; i++) a[i] = list[i]
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
function wall(tool, kind, n,    key, i, w) {
    key = tool SUBSEP kind SUBSEP n
    for (i = 1; i <= count[key]; i++) w[i] = walls[key, i]
    return median(w, count[key])
}
function rss(tool, kind, n,    key, i, m) {
    key = tool SUBSEP kind SUBSEP n
    for (i = 1; i <= count[key]; i++) m[i] = rsses[key, i]
    return median(m, count[key]) / 1024
}
{
    key = $1 SUBSEP $2 SUBSEP $3
    count[key]++
    walls[key, count[key]] = $4
    rsses[key, count[key]] = $5
    if (!(key in seen)) { seen[key] = 1; order[++keys] = key }
}
END {
    name["jpeg12"] = n12 " × 12 MP JPEG"; name["jpeg1"] = n1 " × 1 MP JPEG"; name["png"] = npng " × 2000 × 1500 RGBA PNG"
    name["tall"] = ntall " × 1242 × 12000 PNG screenshots"; name["product"] = nproduct " product photos, JPEG and PNG"
    printf "On %d cores, medians of %d runs:\n\n", cores, runs
    printf "| batch | tool | wall s | peak MiB | time / Zelkora | time / floor |\n|---|---|---|---|---|---|\n"
    for (k = 1; k <= keys; k++) {
        split(order[k], p, SUBSEP)
        if (p[3] != cores || p[2] == "progressive") continue
        w = wall(p[1], p[2], cores)
        printf "| %s | %s | %.2f | %.0f | %.2f | %.2f |\n", name[p[2]], p[1], w, rss(p[1], p[2], cores),
            w / wall("zelkora", p[2], cores), w / wall("codec-floor", p[2], cores)
    }
    printf "\nZelkora over 1, 2, 4 and 8 cores (speed-up against its own 1-core time; the floor on the same cores):\n\n"
    printf "| batch | cores | Zelkora s | speed-up | floor s | Zelkora / floor | peak MiB |\n|---|---|---|---|---|---|---|\n"
    split("jpeg12 jpeg1 png tall product", kinds, " ")
    for (b = 1; b <= 5; b++)
        for (n = 1; n <= 8; n *= 2) {
            w = wall("zelkora", kinds[b], n); f = wall("codec-floor", kinds[b], n)
            printf "| %s | %d | %.2f | %.2f | %.2f | %.2f | %.0f |\n", name[kinds[b]], n, w,
                wall("zelkora", kinds[b], 1) / w, f, w / f, rss("zelkora", kinds[b], n)
        }
    printf "\n- 16 × 12 MP progressive JPEG on 16 cores: %.2f s, peak %.0f MiB.\n",
        wall("zelkora", "progressive", 16), rss("zelkora", "progressive", 16)
    printf "- PSNR of a 780-wide output against a double-precision Lanczos of the full-resolution source: %s dB (12 MP), %s dB (1 MP), %s dB (product photo).\n", psnr12, psnr1, psnrp
}
