#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Lists the files of the checkout that do not start with the licence line
"SPDX-License-Identifier: Apache-2.0" (in the file's own comment syntax, after a #! line where
there is one), and fails when there is any. Data that cannot carry a comment or is not ours
to mark is left out, each kind below with its reason. Also fails when a file of test vectors
taken from a standard (an RFC, NIST) is not credited to its source in packaging/copyright by
a Files paragraph of its own, outside the project's "Files: *".

    check_licence_lines.py GIT SOURCE_DIR
"""
import fnmatch
import os
import re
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
    ("bench/results/*.dat", "plot data the benchmark reports wrote, read by gnuplot"),
    ("bench/results/*.txt", "measurements as the benchmarks wrote them"),
    ("bench/results/*.md", "tables the benchmark reports wrote"),
    ("bench/results/*.png", "images"),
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


# Vector files named after a standard; the others (*_python.txt) are the project's own output.
STANDARD_VECTORS = re.compile(r"tests/lib/vectors/[a-z0-9_]+_(rfc[0-9]+|nist|fips[0-9]+)\.txt")


def copyright_files(path):
    """The file names and patterns of the Files paragraphs of a DEP-5 copyright file."""
    names, in_files = set(), False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("Files:"):
                in_files = True
                names.update(line[len("Files:"):].split())
            elif in_files and line.startswith(" "):
                names.update(line.split())
            else:
                in_files = False
    return names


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
    credited = copyright_files(os.path.join(source_dir, "packaging", "copyright"))
    uncredited = [path for path in files if STANDARD_VECTORS.fullmatch(path) and
                  path not in credited]
    for path in uncredited:
        print(f"not credited to its source in packaging/copyright: {path}")
    return 1 if unmarked or uncredited else 0


if __name__ == "__main__":
    sys.exit(main())
