#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The sealed-box table from korvel_gcm_bench's JSON files (medians of the repetitions):
nanoseconds per box for each implementation, size and thread count, and the speed ratio
other / library session (above 1 the library's session is faster; the session's own cells
compare it with the free functions).

    bench/report_gcm.py [--results DIR] RESULTS.json... > bench/results/gcm.md
With --results (as bench/run gives it), a title, the machine and the runs' bench-quiet
verdicts from DIR/machine.txt come first.
"""
import json
import os
import re
import sys

from report import preamble

SIZES = [16, 1024, 16384, 1048576]


def medians(paths):
    times = {}
    for path in paths:
        with open(path) as f:
            for b in json.load(f)["benchmarks"]:
                if b.get("aggregate_name") != "median":
                    continue
                m = re.match(r"(Aes256Gcm\w+)/([\w-]+)/(\d+)/real_time/threads:(\d+)", b["name"])
                if m:
                    op, impl, size, threads = m.groups()
                    times[(op, impl, int(size), int(threads))] = b["real_time"]
    return times


def size_name(n):
    return f"{n // 1048576} MiB" if n >= 1048576 else f"{n // 1024} KiB" if n >= 1024 else f"{n} B"


INTRO = """Medians of interleaved repetitions, 16 bytes of associated data. `library` is the free
functions, `session` the CipherSession members with one session a thread; `sodium-drawn` is
libsodium with its key expanded once, drawing each seal's nonce with `randombytes_buf` (it has
no open row: it opens as `sodium-beforenm`). One thread runs pinned to one core, eight threads
to eight cores; eight-thread cells are the process's time per box (wall time over all
threads' boxes). Made by `bench/run --gcm` (or `bench/run`), which runs
`korvel_gcm_bench --benchmark_filter='threads:1$'` (and `'threads:8$'`) through bench-quiet."""


def main():
    args = sys.argv[1:]
    if args[:1] == ["--results"]:
        print("<!-- SPDX-License-Identifier: Apache-2.0 -->")
        print("\n".join(preamble("The sealed box against OpenSSL, libsodium, Crypto++ and Botan",
                               args[1], ["gcm-1-thread", "gcm-8-threads"])))
        print(INTRO)
        args = args[2:]
    times = medians(args)
    impls = sorted({k[1] for k in times}, key=lambda i: (i not in ("library", "session"), i))
    for threads in sorted({k[3] for k in times}):
        for op in ("Aes256GcmSeal", "Aes256GcmOpen"):
            print(f"\n### {op}, {threads} thread{'s' if threads > 1 else ''}: ns per box "
                  "(in brackets: other / session, above 1 the session is faster; for the "
                  "session, free / session)\n")
            print("| implementation | " + " | ".join(size_name(n) for n in SIZES) + " |")
            print("|---" * (len(SIZES) + 1) + "|")
            for impl in impls:
                cells = []
                for n in SIZES:
                    t = times.get((op, impl, n, threads))
                    ours = times.get((op, "session", n, threads))
                    if impl == "session":
                        ours = times.get((op, "library", n, threads))
                    if t is None:
                        cells.append("")
                    elif ours is None:
                        cells.append(f"{t:.0f}")
                    else:
                        ratio = ours / t if impl == "session" else t / ours
                        cells.append(f"{t:.0f} ({ratio:.2f})")
                if any(cells):  # a peer shape that seals only has no open row
                    print(f"| {impl} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
