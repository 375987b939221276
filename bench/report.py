#!/usr/bin/env python3
"""Turns bench/results/benchmarks.json and openssl-speed.txt into table.md, headline.md and
the gnuplot script plots.gp (with its data files). Every figure in the tables is a ratio of
medians from the same run, apart from the throughput columns, which are there to set the
library beside OpenSSL's own loop."""
import json
import os
import sys

FUNCTIONS = [
    "Base64Encode", "Base64Decode", "AesEncrypt", "AesDecrypt", "Aes256Encrypt",
    "AES256Decrypt", "Md5Digest", "Sha1Digest", "Sha256Encrypt", "HmacSHA256Encrypt",
    "RandCode", "QRCodeEncrypt", "QRCodeDecrypt",
]
FAMILIES = [
    ("base64", "Base64", ["Base64Encode", "Base64Decode"]),
    ("aes128-text", "AES-128 text cipher", ["AesEncrypt", "AesDecrypt"]),
    ("aes256-buffer", "AES-256 buffer cipher", ["Aes256Encrypt", "AES256Decrypt"]),
    ("digests", "Digests", ["Md5Digest", "Sha1Digest", "Sha256Encrypt"]),
    ("hmac", "HMAC-SHA256", ["HmacSHA256Encrypt"]),
    ("codes", "Random codes and the QR-code token", [
        "RandCode", "QRCodeEncrypt", "QRCodeDecrypt"]),
]
PEERS = [("botan", "Botan 2"), ("cryptopp", "Crypto++"), ("libsodium", "libsodium")]
IMPLS = ["library", "floor", "floor-two-draws", "floor-by-ref", "botan", "cryptopp", "libsodium"]
ENGINE = {
    "AesEncrypt": ("enc", "aes-128-cbc"), "AesDecrypt": ("dec", "aes-128-cbc"),
    "Aes256Encrypt": ("enc", "aes-256-cbc"), "AES256Decrypt": ("dec", "aes-256-cbc"),
    "Md5Digest": ("enc", "md5"), "Sha1Digest": ("enc", "sha1"),
    "Sha256Encrypt": ("enc", "sha256"), "HmacSHA256Encrypt": ("enc", "hmac(sha256)"),
}


def size_label(fn, n):
    if fn == "RandCode":
        return f"{n} chars"
    if fn in ("QRCodeEncrypt", "QRCodeDecrypt"):
        return "8-char code"
    if n >= 1 << 20:
        return f"{n >> 20} MiB"
    if n >= 1024:
        return f"{n >> 10} KiB"
    return f"{n} B"


def target(fn, n):
    if fn in ("RandCode", "QRCodeEncrypt", "QRCodeDecrypt"):
        return 1.10
    return 1.10 if n <= 256 else 1.03


def mbps(v):
    return "" if v is None else f"{v / 1e6:,.0f}"


def read_benchmarks(path, key_of, fields_of):
    """Google Benchmark's JSON as (context, rows, errors): rows[key_of(b)] holds, for each
    aggregate, the fields fields_of(aggregate, b) gives; errors lists the rows not timed."""
    with open(path) as f:
        data = json.load(f)
    rows = {}
    errors = []
    for b in data["benchmarks"]:
        if b.get("error_occurred"):
            errors.append(f"{b.get('run_name', b['name'])}: {b.get('error_message')}")
            continue
        rows.setdefault(key_of(b), {}).update(fields_of(b.get("aggregate_name"), b))
    return data["context"], rows, sorted(set(errors))


def load(results):
    def key_of(b):
        fn, impl, size = b.get("run_name", b["name"]).split("/")
        return fn, impl, int(size)

    def fields_of(agg, b):
        if agg == "median":
            return {"ns": b["cpu_time"], "bps": b.get("bytes_per_second"),
                    "allocs": b.get("allocs"), "news": b.get("news")}
        if agg in ("cv", "min"):
            return {agg: b["cpu_time"]}
        return {}

    return read_benchmarks(os.path.join(results, "benchmarks.json"), key_of, fields_of)


def preamble(title, results):
    """The title of a report and the machine it ran on, as markdown lines."""
    machine = open(os.path.join(results, "machine.txt")).read().strip().splitlines()
    return [f"# {title}", ""] + [f"- {m}" for m in machine] + [""]


def load_speed(results):
    speed = {}
    path = os.path.join(results, "openssl-speed.txt")
    if os.path.exists(path):
        for line in open(path):
            parts = line.split()
            if len(parts) == 4:
                speed[(parts[0], parts[1].lower(), int(parts[2]))] = float(parts[3])
    return speed


def fmt_ratio(r, limit=None):
    if r is None:
        return ""
    s = f"{r:.2f}"
    if limit is not None and r > limit:
        s = f"**{s}**"
    return s


def main():
    results = sys.argv[1]
    context, rows, errors = load(results)
    speed = load_speed(results)

    def get(fn, impl, n, field="ns"):
        return rows.get((fn, impl, n), {}).get(field)

    sizes = {fn: sorted({k[2] for k in rows if k[0] == fn}) for fn in FUNCTIONS}
    lines = preamble("Benchmark results", results) + [
        "Medians of CPU time per call over interleaved repetitions (Google Benchmark,",
        "`--benchmark_enable_random_interleaving`), all from one run. *lib/floor* is the",
        "library's time over the floor's (the same result computed directly with OpenSSL 3,",
        "stateless, in `bench/floor.cpp`); bold marks a miss of the target. *lib/peer* is the",
        "library's time over the peer's: below 1 the library is faster, bold where the peer is",
        "faster. *allocs* are heap allocations per call, library / floor. *engine* is",
        "`openssl speed -evp` (one kept context, no per-call set-up) at the same size: the",
        "ceiling; *library* beside it is the library's throughput. Sizes of the decoders and",
        "decryptors are those of the decoded data. *cv* is the larger coefficient of variation",
        "of the library's and the floor's repetitions; *min* is the ratio of the fastest",
        "repetitions, a second reading that noise (which only adds time) disturbs less.",
        "",
        "| function | size | lib/floor | min | target | lib/Botan | lib/Crypto++ | lib/libsodium "
        "| allocs lib / floor | library MB/s | engine MB/s | cv % |",
        "|---|---|---|---|---|---|---|---|---|---|---|---|",
    ]
    misses = []
    peer_wins = []
    for fn in FUNCTIONS:
        for n in sizes[fn]:
            lib, flo = get(fn, "library", n), get(fn, "floor", n)
            ratio = lib / flo if lib and flo else None
            lmin, fmin = get(fn, "library", n, "min"), get(fn, "floor", n, "min")
            rmin = lmin / fmin if lmin and fmin else None
            t = target(fn, n)
            if ratio is not None and ratio > t:
                misses.append((fn, n, ratio, t))
            cells = []
            for impl, label in PEERS:
                p = get(fn, impl, n)
                r = lib / p if lib and p else None
                if r is not None and r > 1:
                    peer_wins.append((fn, n, label, r))
                cells.append(fmt_ratio(r, 1.0))
            al, af = get(fn, "library", n, "allocs"), get(fn, "floor", n, "allocs")
            allocs = "" if al is None or af is None else f"{al:g} / {af:g}"
            eng = None
            if fn in ENGINE:
                mode, alg = ENGINE[fn]
                eng = speed.get((mode, alg, n))
            cvs = [c for c in (get(fn, "library", n, "cv"), get(fn, "floor", n, "cv")) if c]
            cv = f"{100 * max(cvs):.1f}" if cvs else ""
            lines.append(
                f"| {fn} | {size_label(fn, n)} | {fmt_ratio(ratio, t)} | {fmt_ratio(rmin)} | {t:.2f} | "
                + " | ".join(cells)
                + f" | {allocs} | {mbps(get(fn, 'library', n, 'bps'))} | {mbps(eng)} | {cv} |")
    two = get("QRCodeEncrypt", "floor-two-draws", 8)
    lib_qr = get("QRCodeEncrypt", "library", 8)
    if two and lib_qr:
        lines += ["", f"QRCodeEncrypt against a floor that draws salt and filler with two "
                  f"generator calls (as two RandCode(8) would): lib/floor = {lib_qr / two:.2f}."]
    for fn in ("Sha256Encrypt", "HmacSHA256Encrypt"):
        cells = []
        for n in sizes[fn]:
            f, r = get(fn, "floor", n), get(fn, "floor-by-ref", n)
            if f and r:
                cells.append(f"{size_label(fn, n)} {f / r:.2f}")
        if cells:
            lines += ["", f"{fn}: cost of the by-value string parameters, floor over the same "
                      f"floor taking a reference (floor/floor-by-ref): " + ", ".join(cells) + "."]
    lines += ["", "## Misses of the target", ""]
    lines += [f"- {fn} at {size_label(fn, n)}: {r:.2f} (target {t:.2f})" for fn, n, r, t in misses] \
        or ["- none"]
    lines += ["", "## Cells where a peer is faster", ""]
    lines += [f"- {fn} at {size_label(fn, n)}: {label} (lib/peer {r:.2f})"
              for fn, n, label, r in peer_wins] or ["- none"]
    if errors:
        lines += ["", "## Rows not timed (output check failed)", ""] + [f"- {e}" for e in errors]
    with open(os.path.join(results, "table.md"), "w") as f:
        f.write("\n".join(lines) + "\n")

    # Headline rows: every function at its smallest and largest size, times of the median
    # repetition in ns beside the ratios.
    head = ["| function | size | library ns | floor ns | lib/floor | fastest peer | peer ns "
            "| lib/peer |", "|---|---|---|---|---|---|---|---|"]
    for fn in FUNCTIONS:
        ss = sizes[fn]
        for n in sorted({ss[0], ss[-1]}) if ss else []:
            lib, flo = get(fn, "library", n), get(fn, "floor", n)
            best = None
            for impl, label in PEERS:
                p = get(fn, impl, n)
                if p and (best is None or p < best[1]):
                    best = (label, p)
            peer = (f"{best[0]} | {best[1]:,.0f} | {fmt_ratio(lib / best[1] if lib else None, 1.0)}"
                    if best else "none | | ")
            head.append(f"| {fn} | {size_label(fn, n)} | {'' if lib is None else f'{lib:,.0f}'} | "
                        f"{'' if flo is None else f'{flo:,.0f}'} | "
                        f"{fmt_ratio(lib / flo if lib and flo else None)} | {peer} |")
    with open(os.path.join(results, "headline.md"), "w") as f:
        f.write("\n".join(head) + "\n")

    # Plots: one PNG per family, one panel per function, one line per implementation.
    data_dir = os.path.join(results, "plot-data")
    os.makedirs(data_dir, exist_ok=True)
    gp = ['set terminal png size 1200,440', 'set datafile missing "-"',
          'set logscale xy', 'set grid', 'set key top left', 'set format y "%.0s %c"',
          'set ylabel "time per call, median (ns)"']
    styles = {"library": 'lw 3 pt 7 lc rgb "#d62728"', "floor": 'lw 2 pt 5 lc rgb "#1f77b4"',
              "floor-two-draws": 'lw 1 pt 4 lc rgb "#17becf"',
              "floor-by-ref": 'lw 1 dt 2 pt 4 lc rgb "#17becf"',
              "botan": 'lw 1 pt 9 lc rgb "#2ca02c"', "cryptopp": 'lw 1 pt 11 lc rgb "#9467bd"',
              "libsodium": 'lw 1 pt 13 lc rgb "#ff7f0e"'}
    for fam, title, fns in FAMILIES:
        gp.append(f'set output "{os.path.join(results, "plot-" + fam + ".png")}"')
        gp.append(f'set multiplot layout 1,{len(fns)} title "{title}: time per call, '
                  f'log axes ({context.get("date", "")[:10]})"')
        for fn in fns:
            impls = [i for i in IMPLS if any(k[0] == fn and k[1] == i for k in rows)]
            path = os.path.join(data_dir, fn + ".dat")
            with open(path, "w") as f:
                f.write("# size " + " ".join(impls) + "\n")
                for n in sizes[fn]:
                    vals = [get(fn, i, n) for i in impls]
                    f.write(f"{n} " + " ".join("-" if v is None else f"{v:.1f}" for v in vals)
                            + "\n")
            gp.append(f'set title "{fn}"')
            ticks = ", ".join('"token" 8' if fn.startswith("QRCode") else
                              f'"{size_label(fn, n).replace(" chars", "").replace(" ", "")}" {n}'
                              for n in sizes[fn])
            lo, hi = (sizes[fn][0] / 2, sizes[fn][-1] * 2) if sizes[fn] else (1, 10)
            gp.append(f"set xtics ({ticks})")
            gp.append(f"set xrange [{lo}:{hi}]")
            gp.append('set xlabel "' + ("characters" if fn == "RandCode" else
                                        "code of 8 characters" if fn.startswith("QRCode") else
                                        "input size") + '"')
            # Peers first, the library last, so that its line is drawn on top.
            order = sorted(range(len(impls)), key=lambda c: -IMPLS.index(impls[c]))
            plots = [f'"{path}" using 1:{c + 2} with linespoints {styles[impls[c]]} '
                     f'title "{impls[c]}"' for c in order]
            gp.append("plot " + ", ".join(plots))
        gp.append("unset multiplot")
    with open(os.path.join(results, "plots.gp"), "w") as f:
        f.write("\n".join(gp) + "\n")


if __name__ == "__main__":
    main()
