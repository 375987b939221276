#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Turns bench/results/benchmarks.json (with benchmarks-rerun-*.json, the reruns of the noisy
rows) and openssl-speed.txt into table.md, headline.md and the gnuplot script plots.gp (with
its data files). Every ratio in the tables points one way: the other implementation's time
over the library's, so above 1 the library is faster.
    report.py RESULTS            the reports
    report.py --noisy RESULTS    the rows of benchmarks.json whose repetitions spread more
                                 than NOISY (cv), as a regex alternation for a rerun
"""
import glob
import json
import os
import statistics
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
# One name for each implementation in every table and plot.
LABELS = dict([("library", "library"), ("floor", "floor"), ("floor-mark", "floor + mark"),
               ("floor-two-draws", "2-draw floor"), ("floor-by-ref", "by-ref floor")] + PEERS)
# A row whose repetitions spread more than this (coefficient of variation) is run again.
NOISY = 0.10
IMPLS = ["library", "floor", "floor-mark", "floor-two-draws", "floor-by-ref", "botan", "cryptopp",
         "libsodium"]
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
    """The least speed the library should keep against the floor (floor time over library
    time): at most 10 % slower at small sizes and for the codes, 3 % from 4 KiB."""
    if fn in ("RandCode", "QRCodeEncrypt", "QRCodeDecrypt"):
        return 0.91
    return 0.91 if n <= 256 else 0.97


def mbps(v):
    return "" if v is None else f"{v / 1e6:,.0f}"


def duration(ns):
    """A median time per call in the unit that suits it."""
    if ns is None:
        return ""
    if ns >= 1e6:
        return f"{ns / 1e6:,.2f} ms"
    if ns >= 1e4:
        return f"{ns / 1e3:,.1f} µs"
    return f"{ns:,.0f} ns"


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


def bench_key(b):
    fn, impl, size = b.get("run_name", b["name"]).split("/")
    return fn, impl, int(size)


def bench_fields(agg, b):
    if agg == "median":
        return {"ns": b["cpu_time"], "bps": b.get("bytes_per_second"),
                "allocs": b.get("allocs"), "news": b.get("news")}
    if agg in ("cv", "min"):
        return {agg: b["cpu_time"]}
    return {}


def load(results):
    """The first run's rows; where reruns exist, a row's time, rate and min are the medians
    over all runs of it, and "runs" counts them."""
    context, rows, errors = read_benchmarks(os.path.join(results, "benchmarks.json"),
                                            bench_key, bench_fields)
    reruns = [read_benchmarks(path, bench_key, bench_fields)[1]
              for path in sorted(glob.glob(os.path.join(results, "benchmarks-rerun-*.json")))]
    for key, row in rows.items():
        runs = [row] + [r[key] for r in reruns if key in r]
        row["runs"] = len(runs)
        if len(runs) > 1:
            for field in ("ns", "bps", "min"):
                values = [r[field] for r in runs if r.get(field) is not None]
                if values:
                    row[field] = statistics.median(values)
            row["cv"] = statistics.median(r["cv"] for r in runs if r.get("cv") is not None)
    return context, rows, errors


def noisy_rows(results):
    """The names of the rows whose cv in benchmarks.json exceeds NOISY."""
    _, rows, _ = read_benchmarks(os.path.join(results, "benchmarks.json"), bench_key,
                                 bench_fields)
    return sorted(f"{fn}/{impl}/{n}" for (fn, impl, n), row in rows.items()
                  if row.get("cv") is not None and row["cv"] > NOISY)


def not_quiet(machine, parts):
    """What keeps a report's figures from being results: a quick run, a run bench-quiet did
    not check, or a part whose verdict (its line "PART: bench-quiet: ...") is not quiet."""
    found = []
    for line in machine:
        part = line.split(":", 1)[0]
        if part == "quick" or line.startswith("bench-quiet: not found"):
            found.append(line)
        elif part in parts and ": bench-quiet: quiet:" not in line:
            found.append(line)
    found += [f"{p}: no bench-quiet verdict" for p in parts
              if not any(line.startswith(p + ": ") for line in machine)]
    return found


def preamble(title, results, parts):
    """The title of a report, a mark if the run of PARTS was not quiet, and the machine it
    ran on, as markdown lines."""
    machine = open(os.path.join(results, "machine.txt")).read().strip().splitlines()
    why = not_quiet(machine, parts)
    mark = [f"**NOT QUIET: these figures are not results; do not quote them.** "
            f"({'; '.join(why)})", ""] if why else []
    return [f"# {title}{' (NOT QUIET)' if why else ''}", ""] + mark + \
        [f"- {m}" for m in machine] + [""]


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
    """A speed ratio, bold where it falls below limit."""
    if r is None:
        return ""
    s = f"{r:.2f}"
    if limit is not None and r < limit:
        s = f"**{s}**"
    return s


def speed(other_ns, library_ns):
    """The library's speed over the other's: the other's time over the library's."""
    return other_ns / library_ns if other_ns and library_ns else None


def main():
    if sys.argv[1] == "--noisy":
        print("|".join(noisy_rows(sys.argv[2])))
        return
    results = sys.argv[1]
    context, rows, errors = load(results)
    speed_of_engine = load_speed(results)

    def get(fn, impl, n, field="ns"):
        return rows.get((fn, impl, n), {}).get(field)

    sizes = {fn: sorted({k[2] for k in rows if k[0] == fn}) for fn in FUNCTIONS}
    rerun = sorted({f"{fn}/{impl}/{n}" for (fn, impl, n), r in rows.items() if r["runs"] > 1})
    lines = preamble("Benchmark results", results, ["single", "speed"]) + [
        "Medians of CPU time per call over 15 interleaved repetitions (Google Benchmark,",
        "`--benchmark_enable_random_interleaving`). A row whose repetitions spread more than",
        f"{100 * NOISY:.0f} % (coefficient of variation) in the first run was run twice more, and its",
        "figures are the medians of the three runs' medians (marked *3 runs*).",
        "",
        "**Every ratio is a speed ratio: the other implementation's time over the library's.",
        "Above 1 the library is faster; below 1 the other is, by that factor.** Bold marks",
        "a miss: below the target against the floor, below 1 against a peer.",
        "",
        "*floor* is the same result computed directly with OpenSSL 3, stateless",
        "(`bench/floor.cpp`): for the ciphers OpenSSL's own sequence (new context, init,",
        "update, final, free) with no error mark; the target is at least 0.91 at 16 B and 256 B",
        "and for the codes, 0.97 from 4 KiB. *vs floor + mark* is the ratio to the same floor",
        "with the library's error mark around it (`ERR_set_mark`, popped unless every call",
        "succeeded on an empty queue): the gap between the two floors is what leaving the",
        "caller's error queue as it was costs. *min* is the same ratio of the fastest repetitions, a second reading",
        "that noise (which only adds time) disturbs less. *allocs* are heap allocations per",
        "call, library / floor. *MB/s* is the library's throughput from 4 KiB, beside",
        "`openssl speed -evp` (one kept context, no per-call set-up: the engine's ceiling).",
        "Sizes of the decoders and decryptors are those of the decoded data. *cv* is the",
        "larger coefficient of variation of the library's and the floor's repetitions.",
        "",
        "| function | size | library time | vs floor | min | target | vs floor + mark "
        "| vs Botan 2 | vs Crypto++ | vs libsodium | allocs lib / floor | library MB/s "
        "| engine MB/s | cv % | runs |",
        "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|",
    ]
    misses = []
    peer_wins = []
    for fn in FUNCTIONS:
        for n in sizes[fn]:
            lib, flo = get(fn, "library", n), get(fn, "floor", n)
            ratio = speed(flo, lib)
            rmin = speed(get(fn, "floor", n, "min"), get(fn, "library", n, "min"))
            t = target(fn, n)
            if ratio is not None and ratio < t:
                misses.append((fn, n, ratio, t))
            cells = []
            for impl, label in PEERS:
                r = speed(get(fn, impl, n), lib)
                if r is not None and r < 1:
                    peer_wins.append((fn, n, label, r))
                cells.append(fmt_ratio(r, 1.0))
            al, af = get(fn, "library", n, "allocs"), get(fn, "floor", n, "allocs")
            allocs = "" if al is None or af is None else f"{al:g} / {af:g}"
            eng = None
            if fn in ENGINE:
                mode, alg = ENGINE[fn]
                eng = speed_of_engine.get((mode, alg, n))
            big = n >= 4096 and fn not in ("RandCode", "QRCodeEncrypt", "QRCodeDecrypt")
            cvs = [c for c in (get(fn, "library", n, "cv"), get(fn, "floor", n, "cv")) if c]
            cv = f"{100 * max(cvs):.1f}" if cvs else ""
            runs = max(get(fn, i, n, "runs") or 1 for i in IMPLS)
            lines.append(
                f"| {fn} | {size_label(fn, n)} | {duration(lib)} | {fmt_ratio(ratio, t)} | "
                f"{fmt_ratio(rmin)} | {t:.2f} | {fmt_ratio(speed(get(fn, 'floor-mark', n), lib))} | "
                + " | ".join(cells)
                + f" | {allocs} | {mbps(get(fn, 'library', n, 'bps')) if big else ''} | "
                f"{mbps(eng) if big else ''} | {cv} | {'3 runs' if runs > 1 else ''} |")
    two = get("QRCodeEncrypt", "floor-two-draws", 8)
    lib_qr = get("QRCodeEncrypt", "library", 8)
    if two and lib_qr:
        lines += ["", f"QRCodeEncrypt against a floor that draws salt and filler with two "
                  f"generator calls (as two RandCode(8) would): {speed(two, lib_qr):.2f}."]
    for fn in ("Sha256Encrypt", "HmacSHA256Encrypt"):
        cells = []
        for n in sizes[fn]:
            f, r = get(fn, "floor", n), get(fn, "floor-by-ref", n)
            if f and r:
                cells.append(f"{size_label(fn, n)} {speed(f, r):.2f}")
        if cells:
            lines += ["", f"{fn}: cost of the by-value string parameters, the floor taking a "
                      f"reference against the floor by value (floor time over by-reference "
                      f"time): " + ", ".join(cells) + "."]
    lines += ["", "## Misses of the target against the floor", ""]
    lines += [f"- {fn} at {size_label(fn, n)}: {r:.2f} (target {t:.2f})" for fn, n, r, t in misses] \
        or ["- none"]
    lines += ["", "## Cells where a peer is faster (speed ratio below 1)", ""]
    lines += [f"- {fn} at {size_label(fn, n)}: {label} ({r:.2f})"
              for fn, n, label, r in peer_wins] or ["- none"]
    if rerun:
        lines += ["", f"{len(rerun)} of {len(rows)} rows were run three times (*3 runs*)."]
    if errors:
        lines += ["", "## Rows not timed (output check failed)", ""] + [f"- {e}" for e in errors]
    with open(os.path.join(results, "table.md"), "w") as f:
        f.write("\n".join(lines) + "\n")

    # Headline rows: every function at its smallest and largest size and at every size from
    # 4 KiB, the median times beside the speed ratios, and MB/s from 4 KiB.
    machine = open(os.path.join(results, "machine.txt")).read().strip().splitlines()
    why = not_quiet(machine, ["single"])
    head = ([f"**NOT QUIET: not results; do not quote.** ({'; '.join(why)})", ""] if why else [])
    head += ["Speed ratios are the other's time over the library's: above 1 the library is "
            "faster. MB/s from 4 KiB.", "",
            "| function | size | library | library MB/s | floor | vs floor | floor + mark "
            "| vs floor + mark | fastest peer | peer | peer MB/s | vs peer |",
            "|---|---|---|---|---|---|---|---|---|---|---|---|"]
    for fn in FUNCTIONS:
        ss = sizes[fn]
        for n in sorted({ss[0], ss[-1]} | {m for m in ss if m >= 4096}) if ss else []:
            lib, flo = get(fn, "library", n), get(fn, "floor", n)
            big = n >= 4096 and fn not in ("RandCode", "QRCodeEncrypt", "QRCodeDecrypt")
            best = None
            for impl, label in PEERS:
                p = get(fn, impl, n)
                if p and (best is None or p < best[1]):
                    best = (label, p, get(fn, impl, n, "bps"))
            peer = (f"{best[0]} | {duration(best[1])} | {mbps(best[2]) if big else ''} | "
                    f"{fmt_ratio(speed(best[1], lib), 1.0)}" if best else "none | | | ")
            marked = get(fn, "floor-mark", n)
            head.append(f"| {fn} | {size_label(fn, n)} | {duration(lib)} | "
                        f"{mbps(get(fn, 'library', n, 'bps')) if big else ''} | "
                        f"{duration(flo)} | {fmt_ratio(speed(flo, lib))} | {duration(marked)} | "
                        f"{fmt_ratio(speed(marked, lib))} | {peer} |")
    with open(os.path.join(results, "headline.md"), "w") as f:
        f.write("\n".join(head) + "\n")

    # Plots: one PNG per family, one panel per function, one line per implementation against
    # the input size; the token functions, which have one size, as one bar per implementation.
    data_dir = os.path.join(results, "plot-data")
    os.makedirs(data_dir, exist_ok=True)
    colours = {"library": "#d62728", "floor": "#1f77b4", "floor-mark": "#8c564b",
               "floor-two-draws": "#17becf",
               "floor-by-ref": "#17becf", "botan": "#2ca02c", "cryptopp": "#9467bd",
               "libsodium": "#ff7f0e"}
    styles = {"library": "lw 3 pt 7", "floor": "lw 2 pt 5", "floor-mark": "lw 1 dt 3 pt 5",
              "floor-two-draws": "lw 1 pt 4",
              "floor-by-ref": "lw 1 dt 2 pt 4", "botan": "lw 1 pt 9", "cryptopp": "lw 1 pt 11",
              "libsodium": "lw 1 pt 13"}
    lines_setup = ["set logscale xy", 'set format y "%.0s %c"', "set yrange [*:*]",
                   'set ylabel "time per call, median (ns)"', "set key top left"]
    gp = ["# SPDX-License-Identifier: Apache-2.0",
          "set terminal png size 1200,440", 'set datafile missing "-"', "set grid",
          'set style fill solid 0.8 border -1', "set boxwidth 0.6"]
    for fam, title, fns in FAMILIES:
        gp.append(f'set output "{os.path.join(results, "plot-" + fam + ".png")}"')
        gp.append(f'set multiplot layout 1,{len(fns)} title "{title}: time per call '
                  f'({context.get("date", "")[:10]})"')
        for fn in fns:
            impls = [i for i in IMPLS if any(k[0] == fn and k[1] == i for k in rows)]
            path = os.path.join(data_dir, fn + ".dat")
            gp.append(f'set title "{fn}"')
            if len(sizes[fn]) == 1:
                n = sizes[fn][0]
                with open(path, "w") as f:
                    f.write("# implementation, median ns, colour\n")
                    for impl in impls:
                        f.write(f'"{LABELS[impl]}" {get(fn, impl, n):.1f} '
                                f'{int(colours[impl][1:], 16)}\n')
                gp += ["unset logscale", 'set format y "%g"', "set yrange [0:*]",
                       "set xrange [-0.5:*]", 'set ylabel "time per call, median (ns)"',
                       f'set xlabel "{size_label(fn, n)}"', "set xtics ()", "unset key",
                       f'plot "{path}" using 0:2:3:xtic(1) with boxes lc rgb variable']
                continue
            with open(path, "w") as f:
                f.write("# size " + " ".join(impls) + "\n")
                for n in sizes[fn]:
                    vals = [get(fn, i, n) for i in impls]
                    f.write(f"{n} " + " ".join("-" if v is None else f"{v:.1f}" for v in vals)
                            + "\n")
            ticks = ", ".join(f'"{size_label(fn, n).replace(" chars", "").replace(" ", "")}" {n}'
                              for n in sizes[fn])
            lo, hi = (sizes[fn][0] / 2, sizes[fn][-1] * 2) if sizes[fn] else (1, 10)
            gp += lines_setup + [f"set xtics ({ticks})", f"set xrange [{lo}:{hi}]",
                                 'set xlabel "' + ("characters" if fn == "RandCode" else
                                                   "input size") + '"']
            # Peers first, the library last, so that its line is drawn on top.
            order = sorted(range(len(impls)), key=lambda c: -IMPLS.index(impls[c]))
            plots = [f'"{path}" using 1:{c + 2} with linespoints {styles[impls[c]]} '
                     f'lc rgb "{colours[impls[c]]}" title "{LABELS[impls[c]]}"' for c in order]
            gp.append("plot " + ", ".join(plots))
        gp.append("unset multiplot")
    with open(os.path.join(results, "plots.gp"), "w") as f:
        f.write("\n".join(gp) + "\n")


if __name__ == "__main__":
    main()
