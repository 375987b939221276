#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Lists the files of the checkout that do not start with the licence line
"SPDX-License-Identifier: Apache-2.0" (in the file's own comment syntax, after a #! line where
there is one), and fails when there is any. Data that cannot carry a comment or is not ours
to mark is left out, each kind below with its reason.

    check_licence_lines.py GIT SOURCE_DIR
"""
import fnmatch
import os
import subprocess
import sys

LINE = b"SPDX-License-Identifier: Apache-2.0"

# (pattern, why the files it matches carry no licence line)
NOT_MARKED = [
    ("LICENSE", "the licence's own text"),
    ("packaging/copyright", "Debian's copyright file, which names the licence in its fields"),
    ("packaging/changelog", "Debian's changelog format has no comments"),
    ("*.json", "JSON has no comments"),
    ("abi/*.abi", "written by abidw from the released library"),
    ("bench/results/*", "what the benchmarks wrote: measurements and their plot scripts"),
    ("fuzz/corpus/*/*", "fuzz inputs: their bytes are the data"),
    ("fuzz/regressions/*", "fuzz inputs: their bytes are the data"),
    ("tests/lib/vectors/*.txt", "test vectors, read line by line"),
    ("tests/install/consumer/target*.expected", "compared byte for byte with a build's output"),
]


def is_marked(path):
    with open(path, "rb") as f:
        lines = f.read(4096).split(b"\n")
    first = 1 if lines[0].startswith(b"#!") else 0
    return len(lines) > first and LINE in lines[first]


def main():
    git, source_dir = sys.argv[1:3]
    files = subprocess.run([git, "-C", source_dir, "ls-files", "-z"], check=True,
                           capture_output=True).stdout.decode().split("\0")
    unmarked = [path for path in files if path and
                os.path.lexists(os.path.join(source_dir, path)) and
                not any(fnmatch.fnmatchcase(path, pattern) for pattern, _ in NOT_MARKED) and
                not is_marked(os.path.join(source_dir, path))]
    for path in unmarked:
        print(f"no licence line: {path}")
    print(f"{len(unmarked)} files without the licence line")
    return 1 if unmarked else 0


if __name__ == "__main__":
    sys.exit(main())
