#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Turns the session runs of bench/run --sessions (threads.json and single.json in a folder)
into sessions.md: the six cipher and token functions as free functions, through a
CipherSession, and the floor and the peers in their per-thread shape ("-kept"), on 1, 2, 4,
... threads and on one thread at 16 B; medians of interleaved repetitions.
    report_sessions.py RESULTS_DIR"""
import json
import os
import sys

FUNCTIONS = ["AesEncrypt", "AesDecrypt", "Aes256Encrypt", "AES256Decrypt", "QRCodeEncrypt",
             "QRCodeDecrypt"]
IMPLS = ["library", "session", "floor", "floor-kept", "botan", "botan-kept", "cryptopp",
         "cryptopp-kept"]
PEERS = [("botan-kept", "Botan 2, kept"), ("cryptopp-kept", "Crypto++, kept")]
JUDGED = 8


def medians(path, field):
    rows = {}
    with open(path) as f:
        for b in json.load(f)["benchmarks"]:
            if b.get("aggregate_name") != "median" or b.get("error_occurred"):
                continue
            fn, impl = b["run_name"].split("/")[:2]
            rows[(fn, impl, int(b.get("threads", 1)))] = b[field]
    return rows


def m(v):
    return "" if v is None else f"{v / 1e6:.2f}"


def main():
    out = sys.argv[1]
    threads = medians(os.path.join(out, "threads.json"), "items_per_second")
    single = medians(os.path.join(out, "single.json"), "cpu_time")
    counts = sorted({k[2] for k in threads})
    judged = JUDGED if JUDGED in counts else max(c for c in counts if c <= counts[-1] - 2)
    top = counts[-1]

    def best_peer(rows, fn, n, higher):
        found = [(label, rows[(fn, impl, n)]) for impl, label in PEERS if (fn, impl, n) in rows]
        if not found:
            return None
        return (max if higher else min)(found, key=lambda p: p[1])

    lines = [
        "# Cipher sessions",
        "",
        "Calls per second of the whole process (millions) at 16 B (the token functions for an",
        "8-character code), every thread calling in a loop; medians of 5 interleaved repetitions",
        f"of at least 0.1 s. *scaling* is the session's rate at {judged} threads over {judged}",
        "times its rate at one; *best kept peer* is the faster of Crypto++ and Botan with their",
        "mode objects kept per thread and re-keyed per call.",
        "",
        f"| function | free 1 | free {judged} | session 1 | session {judged} | session {top} "
        f"| scaling at {judged} | floor-kept {judged} | best kept peer at {judged} "
        f"| session/peer at {judged} |",
        "|---|---|---|---|---|---|---|---|---|---|",
    ]
    behind = []
    for fn in FUNCTIONS:
        s1, sj, st = (threads.get((fn, "session", n)) for n in (1, judged, top))
        if s1 is None:
            continue
        peer = best_peer(threads, fn, judged, True)
        ratio = f"{sj / peer[1]:.2f}" if peer and sj else ""
        lines.append(
            f"| {fn} | {m(threads.get((fn, 'library', 1)))} | {m(threads.get((fn, 'library', judged)))}"
            f" | {m(s1)} | {m(sj)} | {m(st)} | {sj / (judged * s1):.2f} | "
            f"{m(threads.get((fn, 'floor-kept', judged)))} | "
            f"{'none' if not peer else peer[0] + ' ' + m(peer[1])} | {ratio} |")
        for n in counts:
            p = best_peer(threads, fn, n, True)
            s = threads.get((fn, "session", n))
            if p and s and p[1] > s:
                behind.append(f"{fn} at {n} thread{'s' if n > 1 else ''}: {p[0]} {m(p[1])} M/s "
                              f"against the session's {m(s)} M/s")
    lines += ["", "## One thread, ns per call (CPU time, medians of 9)", "",
              "| function | " + " | ".join(IMPLS) + " |", "|---|" + "---|" * len(IMPLS)]
    for fn in FUNCTIONS:
        size = 8 if fn.startswith("QR") else 16
        cells = [single.get((fn, i, 1)) for i in IMPLS]
        if all(c is None for c in cells):
            continue
        lines.append(f"| {fn} | " + " | ".join("" if c is None else f"{c:.0f}" for c in cells)
                     + " |")
        p = best_peer(single, fn, 1, False)
        s = single.get((fn, "session", 1))
        if p and s and p[1] < s:
            behind.append(f"{fn} on one thread: {p[0]} {p[1]:.0f} ns against the session's "
                          f"{s:.0f} ns")
    lines += ["", "## Every implementation, millions of calls per second", "",
              "| function | implementation | " + " | ".join(f"{n} thr" for n in counts) + " |",
              "|---|---|" + "---|" * len(counts)]
    for fn in FUNCTIONS:
        for impl in IMPLS:
            if any((fn, impl, n) in threads for n in counts):
                lines.append(f"| {fn} | {impl} | "
                             + " | ".join(m(threads.get((fn, impl, n))) for n in counts) + " |")
    lines += ["", "## Cells where a kept peer is ahead of the session", ""]
    lines += [f"- {b}" for b in behind] or ["- none"]
    with open(os.path.join(out, "sessions.md"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
