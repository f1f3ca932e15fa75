# Reads run_costs.sh's results, "tool batch cores wall_s rss_kib cpu_s" lines,
# then its encodes, "quality batch floor_s bytes" lines (one per run), and
# prints medians: each choice's batch against the same batch without it, and
# the encode at the default quality against 75.
function median(list, n,    i, j, t, a) {
    for (i = 1; i <= n; i++) a[i] = list[i]
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
function of(table, key,    i, v) {
    for (i = 1; i <= count[key]; i++) v[i] = table[key, i]
    return median(v, count[key])
}
function row(what, with, without,    w1, w0, c1, c0) {
    w1 = of(walls, with); w0 = of(walls, without); c1 = of(cpus, with); c0 = of(cpus, without)
    printf "| %s | %.2f | %.2f | %+.1f %% | %.2f | %.2f | %+.1f %% |\n", what, w1, w0, 100 * (w1 / w0 - 1),
        c1, c0, 100 * (c1 / c0 - 1)
}
function encoded(what, kind,    t1, t0, b1, b0) {
    t1 = of(walls, "90 " kind); t0 = of(walls, "75 " kind); b1 = of(bytes, "90 " kind); b0 = of(bytes, "75 " kind)
    printf "| %s | %.2f | %.2f | %+.1f %% | %.1f | %.1f | %+.0f %% |\n", what, t0, t1, 100 * (t1 / t0 - 1),
        b0 / 1e6, b1 / 1e6, 100 * (b1 / b0 - 1)
}
FNR == NR { key = $2; count[key]++; walls[key, count[key]] = $4; cpus[key, count[key]] = $6; next }
{ key = $1 " " $2; count[key]++; walls[key, count[key]] = $3; bytes[key, count[key]] = $4 }
END {
    printf "On %d cores, medians of %d runs:\n\n", cores, runs
    printf "| choice, batch | with s | without s | wall | with CPU s | without CPU s | CPU |\n|---|---|---|---|---|---|---|\n"
    row("colour management, 20 × 12 MP Adobe CMYK JPEG with their profile / without", "cmyk", "cmyk-plain")
    row("metadata, 20 × 12 MP JPEG with a camera's Exif / without", "jpeg12-exif", "jpeg12")
    row("metadata, 400 × 1 MP JPEG with a camera's Exif / without", "jpeg1-exif", "jpeg1")
    printf "\nThe codec floor's decode and encode of the results written without a quality setting:\n\n"
    printf "| batch | s at 75 | s at 90 | time | MB at 75 | MB at 90 | bytes |\n|---|---|---|---|---|---|---|\n"
    encoded("10 × 2000 × 1500 RGBA PNG", "png")
    encoded("30 × 1242 × 12000 PNG screenshots", "tall")
    encoded("200 product photos, JPEG and PNG", "product")
}
