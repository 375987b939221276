#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Runs the shell block of the README's section on the korvelsec tool as a reader pastes it:
in an empty folder, with the built tool first on PATH, every line in turn. A reader starts
there, so the block must make its own inputs, succeed at every step, print what its comments
promise and nothing on standard error, and its round trips must give the plaintext back.

    check_readme_tool_block.py KORVELSEC README
"""
import os
import re
import subprocess
import sys
import tempfile

SECTION = "\n## The `korvelsec` tool\n"


def tool_block(readme):
    at = readme.find(SECTION)
    if at < 0:
        sys.exit("the README has no section \"The `korvelsec` tool\"")
    match = re.search(r"\n```sh\n(.*?\n)```\n", readme[at:], re.S)
    if not match:
        sys.exit("the README's tool section has no ```sh block")
    return match[1]


def main():
    korvelsec, readme_path = sys.argv[1:3]
    with open(readme_path, encoding="utf-8") as f:
        block = tool_block(f.read())
    failures = []
    with tempfile.TemporaryDirectory(prefix="readme-tool-") as folder:
        env = dict(os.environ)
        env["PATH"] = os.path.dirname(os.path.abspath(korvelsec)) + os.pathsep + env["PATH"]
        env.pop("KORVEL_KEY", None)
        # errexit, so a failing line stops the run where a reader would see it fail; a
        # failure on the left of && is caught by the outputs checked below.
        run = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", block], cwd=folder,
                             env=env, capture_output=True, text=True, timeout=120)
        if run.returncode != 0:
            failures.append(f"the block exits {run.returncode}")
        # zbarimg says so on standard error where the machine has no system D-Bus (a
        # container, a chroot); those lines are the scanner's, not the block's.
        stderr = [line for line in run.stderr.splitlines()
                  if not re.fullmatch(r"Connection (Error \(.*\)|Null)", line)]
        if stderr:
            failures.append("the block writes on standard error:\n" + "\n".join(stderr))
        expected = ["plain.txt: OK", "opened.txt: OK", "decrypted.txt: OK", "decoded.txt: OK",
                    "MAC good", "salt: [0-9A-Za-z]{8}", "token: [0-9a-f]{64}", "AB12cd34"]
        lines = run.stdout.splitlines()
        if len(lines) != len(expected) or not all(
                re.fullmatch(pattern, line) for pattern, line in zip(expected, lines)):
            failures.append(f"the block prints:\n{run.stdout}expected lines matching:\n" +
                            "\n".join(expected))
        plain = None
        if os.path.exists(os.path.join(folder, "plain.txt")):
            with open(os.path.join(folder, "plain.txt"), "rb") as f:
                plain = f.read()
        for name in ("opened.txt", "decrypted.txt", "decoded.txt"):
            path = os.path.join(folder, name)
            if not os.path.exists(path):
                failures.append(f"the block leaves no {name}")
                continue
            with open(path, "rb") as f:
                if f.read() != plain:
                    failures.append(f"{name} differs from plain.txt")
            # umask 077 at the top: the plaintext written back is the reader's alone.
            if os.stat(path).st_mode & 0o077:
                failures.append(f"{name} has mode {os.stat(path).st_mode & 0o777:o}")
    for failure in failures:
        print(f"FAIL  {failure}")
    if not failures:
        print("ok    the README's tool block runs in an empty folder as written")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
