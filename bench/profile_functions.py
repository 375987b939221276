#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Where a function's instructions go, per call and per called function, for the library,
the bare floor and (for the ciphers) the floor with the library's error mark, side by side:
callgrind's self counts at CALLS and 2 * CALLS calls, the difference divided by CALLS, so that
set-up and OpenSSL's first-call work drop out (as bench/profile does for the totals).

    bench/profile_functions.py FUNCTION SIZE [CALLS] [MIN]
        e.g. bench/profile_functions.py Aes256Encrypt 16

Rows whose counts differ by less than MIN instructions a call between the columns (default 2)
are left out. Needs the bench preset built (korvel_callcount) and valgrind. Functions of
OpenSSL's own objects without symbols show as addresses.
"""
import collections
import os
import re
import subprocess
import sys
import tempfile

CIPHERS = {"AesEncrypt", "AesDecrypt", "Aes256Encrypt", "AES256Decrypt", "QRCodeEncrypt",
           "QRCodeDecrypt"}


def self_counts(binary, fn, impl, size, calls, work):
    out = os.path.join(work, f"{impl}-{calls}.out")
    subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", binary, fn,
                    impl, str(size), str(calls)], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    text = subprocess.run(["callgrind_annotate", "--threshold=100", "--inclusive=no", out],
                          check=True, capture_output=True, text=True).stdout
    counts = collections.Counter()
    for line in text.splitlines():
        m = re.match(r"\s*([\d,]+)\s+\(\s*[\d.]+%\)\s+(\S.*)$", line)
        if m and "PROGRAM TOTALS" not in line:
            name = re.sub(r" \[[^\]]*\]$", "", m.group(2))
            name = re.sub(r"^(\?\?\?|\S*\.[cS]):", "", name)
            counts[name] += int(m.group(1).replace(",", ""))
    return counts


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    fn, size = sys.argv[1], int(sys.argv[2])
    calls = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
    least = float(sys.argv[4]) if len(sys.argv) > 4 else 2
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    binary = os.path.join(root, "build", "bench", "bench", "korvel_callcount")
    impls = ["library", "floor"] + (["floor-mark"] if fn in CIPHERS else [])
    per = {}
    with tempfile.TemporaryDirectory() as work:
        for impl in impls:
            a = self_counts(binary, fn, impl, size, calls, work)
            b = self_counts(binary, fn, impl, size, 2 * calls, work)
            per[impl] = {k: (b[k] - a[k]) / calls for k in set(a) | set(b)}
    names = set().union(*per.values())
    rows = [(k, [per[i].get(k, 0.0) for i in impls]) for k in names]
    rows = [r for r in rows if max(r[1]) - min(r[1]) >= least]
    rows.sort(key=lambda r: -(r[1][0] - r[1][1]))
    print(f"{fn} {size}: instructions a call, by function (self)")
    print(f"{'function':64}" + "".join(f"{i:>12}" for i in impls))
    for k, v in rows:
        print(f"{k[:64]:64}" + "".join(f"{x:12.0f}" for x in v))
    print(f"{'total':64}" + "".join(f"{sum(per[i].values()):12.0f}" for i in impls))


if __name__ == "__main__":
    main()
