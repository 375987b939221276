#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Turns bench/results/threads.json (korvel_bench --threads) into threads.md and the gnuplot
script threads.gp (with its data files): calls per second of the whole process at each
thread count, medians of the interleaved repetitions, for every function and implementation."""
import os
import sys

from report import FUNCTIONS, PEERS, preamble, read_benchmarks

IMPLS = ["library", "floor", "botan", "cryptopp", "libsodium"]
LABELS = dict([("library", "library"), ("floor", "floor")] + PEERS)
# The thread count the scaling is judged at: 8, or the cores less two on a smaller machine.
JUDGED = 8


def load(results):
    def key_of(b):
        fn, impl = b.get("run_name", b["name"]).split("/")[:2]
        return fn, impl, int(b.get("threads", 1))

    def fields_of(agg, b):
        if agg == "median":
            return {"rate": b.get("items_per_second")}
        if agg == "cv":
            return {"cv": b.get("items_per_second")}
        return {}

    return read_benchmarks(os.path.join(results, "threads.json"), key_of, fields_of)


def millions(v):
    return "" if v is None else f"{v / 1e6:.2f}"


def main():
    results = sys.argv[1]
    context, rows, errors = load(results)
    counts = sorted({k[2] for k in rows})
    judged = JUDGED if JUDGED in counts else (max(c for c in counts if c <= max(counts) - 2)
                                              if len(counts) > 1 else counts[0])
    top = counts[-1]

    def rate(fn, impl, n):
        return rows.get((fn, impl, n), {}).get("rate")

    def best_peer(fn, n):
        best = None
        for impl, label in PEERS:
            r = rate(fn, impl, n)
            if r and (best is None or r > best[1]):
                best = (label, r)
        return best

    lines = preamble("Thread benchmark", results, ["threads"]) + [
        "Calls per second of the whole process (millions), every thread calling the same",
        "function on its own buffers in a loop: the calls of all threads over the wall time,",
        "median of interleaved repetitions (Google Benchmark `->Threads(n)`, `UseRealTime()`,",
        "`items_per_second`). Inputs of 16 bytes; RandCode(8); the token and its reader for an",
        "8-character code.",
        f"*scaling* is the rate at {judged} threads over {judged} times the rate at one thread",
        "(1.00 is linear).",
        "",
        "**Every ratio is a speed ratio, as in table.md: the library's rate over the other's",
        "(the other's time over the library's). Above 1 the library is faster.**",
        "",
        f"| function | library 1 | library {judged} | library {top} | scaling at {judged} "
        f"| floor {judged} | best peer at {judged} | vs peer at {judged} | vs peer at 1 |",
        "|---|---|---|---|---|---|---|---|---|",
    ]
    behind = []
    for fn in FUNCTIONS:
        l1, lj, lt = rate(fn, "library", 1), rate(fn, "library", judged), rate(fn, "library", top)
        if l1 is None:
            continue
        scaling = f"{lj / (judged * l1):.2f}" if lj and l1 else ""
        pj, p1 = best_peer(fn, judged), best_peer(fn, 1)
        peer = f"{pj[0]} {millions(pj[1])}" if pj else "none"
        rj = f"{lj / pj[1]:.2f}" if pj and lj else ""
        r1 = f"{l1 / p1[1]:.2f}" if p1 else ""
        lines.append(f"| {fn} | {millions(l1)} | {millions(lj)} | {millions(lt)} | {scaling} | "
                     f"{millions(rate(fn, 'floor', judged))} | {peer} | {rj} | {r1} |")
        for n in counts:
            p = best_peer(fn, n)
            lib = rate(fn, "library", n)
            if p and lib and p[1] > lib:
                behind.append(f"{fn} at {n} thread{'s' if n > 1 else ''}: {p[0]} "
                              f"{millions(p[1])} M/s against {millions(lib)} M/s")
    lines += ["", "## Every implementation", "",
              "| function | implementation | " + " | ".join(f"{n} thr" for n in counts)
              + " | cv % at " + str(top) + " |",
              "|---|---|" + "---|" * (len(counts) + 1)]
    for fn in FUNCTIONS:
        for impl in IMPLS:
            if rate(fn, impl, 1) is None and rate(fn, impl, top) is None:
                continue
            cv = rows.get((fn, impl, top), {}).get("cv")
            lines.append(f"| {fn} | {LABELS[impl]} | "
                         + " | ".join(millions(rate(fn, impl, n)) for n in counts)
                         + f" | {'' if cv is None else f'{100 * cv:.1f}'} |")
    lines += ["", "## Cells where a peer does more calls than the library", ""]
    lines += [f"- {b}" for b in behind] or ["- none"]
    if errors:
        lines += ["", "## Rows not timed (output check failed)", ""] + [f"- {e}" for e in errors]
    with open(os.path.join(results, "threads.md"), "w") as f:
        f.write("\n".join(lines) + "\n")

    # One panel per function: calls/s against threads, one line per implementation.
    data_dir = os.path.join(results, "plot-data")
    os.makedirs(data_dir, exist_ok=True)
    styles = {"library": 'lw 3 pt 7 lc rgb "#d62728"', "floor": 'lw 2 pt 5 lc rgb "#1f77b4"',
              "botan": 'lw 1 pt 9 lc rgb "#2ca02c"', "cryptopp": 'lw 1 pt 11 lc rgb "#9467bd"',
              "libsodium": 'lw 1 pt 13 lc rgb "#ff7f0e"'}
    fns = [fn for fn in FUNCTIONS if rate(fn, "library", 1) is not None]
    columns = 4
    layout_rows = (len(fns) + columns - 1) // columns
    gp = ["# SPDX-License-Identifier: Apache-2.0",
          f"set terminal png size 1600,{380 * layout_rows}", 'set datafile missing "-"',
          "set grid", "set key top left font \",9\"", f"set xrange [0:{top + 1}]",
          "set xtics (" + ", ".join(f'"{n}" {n}' for n in counts) + ")",
          "set yrange [0:*]", 'set xlabel "threads"', 'set ylabel "calls/s, millions"',
          f'set output "{os.path.join(results, "threads.png")}"',
          f'set multiplot layout {layout_rows},{columns} title "Calls per second of the '
          f'process against threads, 16 B ({context.get("date", "")[:10]})"']
    for fn in fns:
        impls = [i for i in IMPLS if any(rate(fn, i, n) for n in counts)]
        path = os.path.join(data_dir, f"threads-{fn}.dat")
        with open(path, "w") as f:
            f.write("# threads " + " ".join(impls) + "\n")
            for n in counts:
                vals = [rate(fn, i, n) for i in impls]
                f.write(f"{n} " + " ".join("-" if v is None else f"{v / 1e6:.4f}" for v in vals)
                        + "\n")
        order = sorted(range(len(impls)), key=lambda c: -IMPLS.index(impls[c]))
        gp.append(f'set title "{fn}"')
        gp.append("plot " + ", ".join(
            f'"{path}" using 1:{c + 2} with linespoints {styles[impls[c]]} '
            f'title "{LABELS[impls[c]]}"' for c in order))
    gp.append("unset multiplot")
    with open(os.path.join(results, "threads.gp"), "w") as f:
        f.write("\n".join(gp) + "\n")


if __name__ == "__main__":
    main()
