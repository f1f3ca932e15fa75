# Reads "tool batch cores wall_s rss_kib cpu_s load" lines (one per run,
# runs interleaved), then bench/resampler_cost.cpp's lines, each after its
# batch and before the load ("batch resampler files pixels across_madds
# across_cycles across_least down_madds down_cycles down_least
# whole_cycles whole_least touch_cycles ghz load"), and prints medians: each batch
# against the floor (codec-floor, timed twice a run) and its fastest peer;
# every tool at the chosen core count; Zelkora's scaling; the resampler
# against its multiply-adds; memory on progressive JPEGs; quality; load.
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
function measured(tool, kind, n) { return (tool SUBSEP kind SUBSEP n) in count }
# The fastest peer of a batch at the chosen cores: its name in fastest_name.
function fastest(kind,    t, w, best) {
    best = 0; fastest_name = ""
    for (t = 1; t <= npeers; t++)
        if (measured(peers[t], kind, cores)) {
            w = wall(peers[t], kind, cores)
            if (best == 0 || w < best) { best = w; fastest_name = peers[t] }
        }
    return best
}
function ratio(cycles, madds) { return madds > 0 ? sprintf("%.2f", cycles / madds) : "-" }
FNR == NR {
    key = $1 SUBSEP $2 SUBSEP $3
    count[key]++
    walls[key, count[key]] = $4
    rsses[key, count[key]] = $5
    if (!(key in seen)) { seen[key] = 1; order[++keys] = key }
    loads[++nloads] = $7
    next
}
{ resampler[$1] = $0; loads[++nloads] = $NF }
END {
    name["jpeg12"] = n12 " × 12 MP JPEG"; name["jpeg1"] = n1 " × 1 MP JPEG"; name["png"] = npng " × 2000 × 1500 RGBA PNG"
    name["tall"] = ntall " × 1242 × 12000 PNG screenshots"; name["product"] = nproduct " product photos, JPEG and PNG"
    name["cmyk"] = ncmyk " × 12 MP CMYK JPEG with profile"; name["huge"] = "1 × 100 MP JPEG"
    npeers = split("pillow-pool vipsthumbnail imagemagick", peers, " ")
    nkinds = split(kinds, kind, " ")
    for (i = 1; i <= nloads; i++) { if (i == 1 || loads[i] < lowest) lowest = loads[i]; if (loads[i] > highest) highest = loads[i] }
    printf "On %d cores, medians of %d runs (the floor timed twice a run); load average %.1f to %.1f (median %.1f) on the machine's cores while measuring:\n\n",
        cores, runs, lowest, highest, median(loads, nloads)
    printf "| batch | Zelkora s | floor s | Zelkora ÷ floor | fastest peer | fastest peer ÷ Zelkora | Zelkora peak MiB |\n|---|---|---|---|---|---|---|\n"
    for (b = 1; b <= nkinds; b++) {
        k = kind[b]; z = wall("zelkora", k, cores); f = wall("codec-floor", k, cores); peer = fastest(k)
        printf "| %s | %.2f | %.2f | %.2f | %s | %.2f | %.0f |\n", name[k], z, f, z / f, fastest_name, peer / z,
            rss("zelkora", k, cores)
    }
    printf "\nEvery tool on %d cores:\n\n", cores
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
    for (b = 1; b <= nkinds; b++) {
        if (!measured("zelkora", kind[b], 1)) continue
        for (n = 1; n <= 8; n *= 2) {
            w = wall("zelkora", kind[b], n); f = wall("codec-floor", kind[b], n)
            printf "| %s | %d | %.2f | %.2f | %.2f | %.2f | %.0f |\n", name[kind[b]], n, w,
                wall("zelkora", kind[b], 1) / w, f, w / f, rss("zelkora", kind[b], n)
        }
    }
    printf "\nThe resampler on one core, per output pixel: 8-wide multiply-adds (taps × values / 8) and cycles, medians"
    printf " of 15 runs over 8 pictures (the least in brackets); across is widening, interleaving and filtering the"
    printf " rows; down the vertical pass, which writes the result; whole the resampling from the first row to the"
    printf " result, against both passes' multiply-adds; first touch what allocating a fresh result, faulting it in and"
    printf " writing it once take, part of down and whole:\n\n"
    printf "| batch | across madds | cycles | ratio | down madds | cycles | ratio | whole cycles | ratio | first touch | GHz | load |\n"
    printf "|---|---|---|---|---|---|---|---|---|---|---|---|\n"
    for (b = 1; b <= nkinds; b++) {
        if (!(kind[b] in resampler)) continue
        split(resampler[kind[b]], r, " ")
        both = r[5] + r[8]
        printf "| %s | %.2f | %.2f (%.2f) | %s (%s) | %.2f | %.2f (%.2f) | %s (%s) | %.2f (%.2f) | %s (%s) | %.2f | %.2f | %.1f |\n",
            name[kind[b]], r[5], r[6], r[7], ratio(r[6], r[5]), ratio(r[7], r[5]), r[8], r[9], r[10],
            ratio(r[9], r[8]), ratio(r[10], r[8]), r[11], r[12], ratio(r[11], both), ratio(r[12], both), r[13], r[14], r[15]
    }
    printf "\n- 16 × 12 MP progressive JPEG on 16 cores: %.2f s, peak %.0f MiB.\n",
        wall("zelkora", "progressive", 16), rss("zelkora", "progressive", 16)
    printf "- PSNR of a 780-wide output against a double-precision Lanczos of the full-resolution source: %s dB (12 MP), %s dB (1 MP), %s dB (product photo).\n", psnr12, psnr1, psnrp
}
