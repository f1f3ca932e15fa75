# Reads "tool kind wall_s rss_kib" lines (one per run, runs interleaved)
# and prints medians, and each tool's time over ours as the median of the
# per-run ratios.
function median(list, n,    i, j, t, a) {
    for (i = 1; i <= n; i++) a[i] = list[i]
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
{
    key = $1 SUBSEP $2
    n[key]++
    wall[key, n[key]] = $3
    rss[key, n[key]] = $4
    if (!(key in seen)) { seen[key] = 1; order[++tools] = key }
}
END {
    printf "| batch | tool | wall s (median of %d) | ms per picture | peak MiB | time / Zelkora |\n", runs
    printf "|---|---|---|---|---|---|\n"
    for (t = 1; t <= tools; t++) {
        split(order[t], parts, SUBSEP); tool = parts[1]; kind = parts[2]
        ours = "zelkora" SUBSEP kind
        for (i = 1; i <= n[order[t]]; i++) {
            w[i] = wall[order[t], i]; m[i] = rss[order[t], i]; r[i] = wall[order[t], i] / wall[ours, i]
        }
        k = n[order[t]]
        pictures = kind == "jpeg" ? njpeg : npng
        per = sprintf("%.0f", 1000 * median(w, k) / pictures)
        if (tool == "djpeg-floor") per = per " (decode only)"
        printf "| %s | %s | %.2f | %s | %.0f | %.2f |\n", kind, tool, median(w, k), per, median(m, k) / 1024, median(r, k)
    }
    printf "\n- Milliseconds per picture are wall time over the count. Zelkora's median step per picture (its main thread's time for one file, read-ahead waits included): %s ms (JPEG), %s ms (PNG).\n", median_ms, median_png_ms
    printf "- PSNR of our 780-wide output against a full-resolution double-precision Lanczos: %s dB (12 MP), %s dB (24 MP).\n", psnr, psnr24
    printf "- One 12000 x 8400 JPEG (100.8 MP): %.2f s, peak %.0f MiB.\n", huge_s, huge_kib / 1024
}
