#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Turns the session rows of bench/run's thread and single-thread runs into
RESULTS/sessions/sessions.md: the six cipher and token functions as free functions, through a
CipherSession with one key repeated (*session*) and with two keys in turn (*session-two-keys*,
every call re-keys), and the floor and the peers in their per-thread shape ("-kept", re-keyed
per call; *cryptopp-resync*: Crypto++ keyed once and resynchronised with each call's IV), on
1, 2, 4, ... threads at 16 B and on one thread at every size; medians of interleaved
repetitions. *floor-kept-mark* is the kept floor with the library's error mark around it.
    report_sessions.py RESULTS THREADS_JSON SINGLE_JSON"""
import json
import os
import sys

from report import preamble

FUNCTIONS = ["AesEncrypt", "AesDecrypt", "Aes256Encrypt", "AES256Decrypt", "QRCodeEncrypt",
             "QRCodeDecrypt"]
IMPLS = ["library", "session", "session-two-keys", "floor", "floor-mark", "floor-kept",
         "floor-kept-mark", "botan", "botan-kept", "cryptopp", "cryptopp-kept", "cryptopp-resync"]
PEERS = [("botan-kept", "Botan 2, kept"), ("cryptopp-kept", "Crypto++, kept")]
JUDGED = 8


def medians(path, field):
    """(function, implementation, size, threads) -> the median of field, per call."""
    rows = {}
    with open(path) as f:
        for b in json.load(f)["benchmarks"]:
            if b.get("aggregate_name") != "median" or b.get("error_occurred"):
                continue
            fn, impl, size = b["run_name"].split("/")[:3]
            value = b[field]
            if field != "items_per_second":
                value /= b.get("calls", 1)  # the two-keys rows time two calls an iteration
            rows[(fn, impl, int(size), int(b.get("threads", 1)))] = value
    return rows


def m(v):
    return "" if v is None else f"{v / 1e6:.2f}"


def ratio(a, b):
    return "" if a is None or b is None or b == 0 else f"{a / b:.2f}"


def main():
    results, threads_json, single_json = sys.argv[1:4]
    out = os.path.join(results, "sessions")
    threads = medians(threads_json, "items_per_second")
    single = medians(single_json, "cpu_time")
    # Timed by this part alone, or taken from the thread and single-thread parts.
    alone = os.path.dirname(os.path.abspath(single_json)) == os.path.abspath(out)
    parts = (["sessions-threads", "sessions-single"] if alone else ["threads", "single"]) + ["host"]
    counts = sorted({k[3] for k in threads})
    judged = JUDGED if JUDGED in counts else max(c for c in counts if c <= counts[-1] - 2)
    top = counts[-1]

    def size_of(fn):
        return 8 if fn.startswith("QR") else 16

    def t(fn, impl, n):
        return threads.get((fn, impl, size_of(fn), n))

    def best_peer(fn, n):
        found = [(label, t(fn, impl, n)) for impl, label in PEERS if t(fn, impl, n) is not None]
        return max(found, key=lambda p: p[1]) if found else None

    lines = preamble("Cipher sessions", results, parts) + [
        "Calls per second of the whole process (millions) at 16 B (the token functions for an",
        "8-character code), every thread calling in a loop; medians of interleaved repetitions",
        f"(machine.txt). *session* calls under one key throughout, *two keys* under two keys in",
        f"turn (every call re-keys); *scaling* is the session's rate at {judged} threads over",
        f"{judged} times its rate at one; *best kept peer* is the faster of Crypto++ and Botan with",
        "their mode objects kept per thread and re-keyed per call; *Crypto++ keyed once* keeps its",
        "mode objects keyed and resynchronises them with each call's IV.",
        "",
        f"| function | free 1 | free {judged} | session 1 | session {judged} | session {top} "
        f"| scaling at {judged} | two keys 1 | two keys {judged} | floor-kept {judged} "
        f"| floor-kept + mark {judged} | best kept peer at {judged} "
        f"| Crypto++ keyed once 1 / {judged} |",
        "|---|---|---|---|---|---|---|---|---|---|---|---|---|",
    ]
    behind = []
    for fn in FUNCTIONS:
        s1, sj, st = (t(fn, "session", n) for n in (1, judged, top))
        if s1 is None:
            continue
        peer = best_peer(fn, judged)
        r1, rj = t(fn, "cryptopp-resync", 1), t(fn, "cryptopp-resync", judged)
        lines.append(
            f"| {fn} | {m(t(fn, 'library', 1))} | {m(t(fn, 'library', judged))}"
            f" | {m(s1)} | {m(sj)} | {m(st)} | {ratio(sj, judged * s1)} "
            f"| {m(t(fn, 'session-two-keys', 1))} | {m(t(fn, 'session-two-keys', judged))} "
            f"| {m(t(fn, 'floor-kept', judged))} | {m(t(fn, 'floor-kept-mark', judged))} | "
            f"{'none' if not peer else peer[0] + ' ' + m(peer[1])} | "
            f"{'' if r1 is None else m(r1) + ' / ' + m(rj)} |")
        for n in counts:
            p = best_peer(fn, n)
            s = t(fn, "session", n)
            if p and s and p[1] > s:
                behind.append(f"{fn} at {n} thread{'s' if n > 1 else ''}: {p[0]} {m(p[1])} M/s "
                              f"against the session's {m(s)} M/s")

    lines += ["", "## The session against Crypto++ per thread", "",
              "The session's rate over Crypto++'s: re-keyed per call (*kept*), and keyed once and",
              "resynchronised (*keyed once*), at 1 and "
              f"{judged} threads, 16 B.", "",
              f"| function | over kept, 1 | over kept, {judged} | over keyed once, 1 "
              f"| over keyed once, {judged} |", "|---|---|---|---|---|"]
    for fn in FUNCTIONS[:4]:
        cells = [ratio(t(fn, "session", n), t(fn, peer, n))
                 for peer in ("cryptopp-kept", "cryptopp-resync") for n in (1, judged)]
        if any(cells):
            lines.append(f"| {fn} | " + " | ".join(cells) + " |")

    sizes = sorted({k[2] for k in single})
    lines += ["", "## One thread, ns per call (CPU time, medians)", "",
              "| function | size | " + " | ".join(IMPLS) + " |",
              "|---|---|" + "---|" * len(IMPLS)]
    for fn in FUNCTIONS:
        for size in sizes:
            cells = [single.get((fn, i, size, 1)) for i in IMPLS]
            if all(c is None for c in cells):
                continue
            lines.append(f"| {fn} | {size} | "
                         + " | ".join("" if c is None else f"{c:.0f}" for c in cells) + " |")
            found = [(label, single[(fn, impl, size, 1)]) for impl, label in PEERS
                     if (fn, impl, size, 1) in single]
            s = single.get((fn, "session", size, 1))
            if found and s:
                p = min(found, key=lambda x: x[1])
                if p[1] < s:
                    behind.append(f"{fn} at {size} B on one thread: {p[0]} {p[1]:.0f} ns "
                                  f"against the session's {s:.0f} ns")
    lines += ["", "## Every implementation, millions of calls per second", "",
              "| function | implementation | " + " | ".join(f"{n} thr" for n in counts) + " |",
              "|---|---|" + "---|" * len(counts)]
    for fn in FUNCTIONS:
        for impl in IMPLS:
            if any(t(fn, impl, n) is not None for n in counts):
                lines.append(f"| {fn} | {impl} | "
                             + " | ".join(m(t(fn, impl, n)) for n in counts) + " |")
    lines += ["", "## Cells where a kept peer (re-keyed per call) is ahead of the session", ""]
    lines += [f"- {b}" for b in behind] or ["- none"]
    with open(os.path.join(out, "sessions.md"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
