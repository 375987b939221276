#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""End-to-end tests of korvelsec, stream seal and open: the streaming format, from files and
pipes, on one thread and several, byte ranges of a stored stream, and the refusals.

    test_stream.py KORVELSEC SOURCE_DIR [unittest arguments, e.g. a test class name]
    test_stream.py --list-groups

The helpers, the arguments and the groups' conventions are korvelsec_support.py's; the
format's independent oracle is the library tests' stream_oracle.py.
"""
import hashlib
import os
import re
import signal
import subprocess
import sys
import time

import korvelsec_support as support
from korvelsec_support import KorvelsecCase, mode_of, read

KEY = bytes(range(32))
SEGMENTS = {"4k": 4096, "1m": 1048576}
HEADER, TAG = 40, 16


def oracle():
    """tests/lib/stream_oracle.py, imported from the source tree."""
    sys.path.insert(0, os.path.join(support.SOURCE_DIR, "tests", "lib"))
    import stream_oracle
    return stream_oracle


def plain_sizes(segment):
    return segment - HEADER - TAG, segment - TAG


def boundary_sizes(segment, batches=False):
    """Plaintext lengths around the ends of the first segments, and empty; with batches,
    around the end of the tool's first batch of 4 KiB segments (256 segments) too."""
    first, later = plain_sizes(segment)
    ends = [first, first + later, first + 2 * later]
    if batches:
        ends.append(first + 255 * later)
    sizes = {0, 1}
    for end in ends:
        sizes.update({end - 1, end, end + 1})
    return sorted(sizes)


def segment_offset(segment, index):
    return HEADER if index == 0 else index * segment


class StreamCase:
    """What the groups share: the key, and the stream commands run with it."""

    def setUp(self):
        super().setUp()
        self.key_file = self.path("key.hex", (KEY.hex() + "\n").encode())

    def stream(self, verb, *args, **kwargs):
        return self.ok("stream", verb, "--key-hex-file", self.key_file, *args, **kwargs)

    def stream_run(self, verb, *args, stdin=b""):
        return support.run("stream", verb, "--key-hex-file", self.key_file, *args, stdin=stdin)


class StreamRoundTrips(StreamCase, KorvelsecCase):
    """Sizes around the segment and batch boundaries, from files and pipes, on one thread and
    eight: what the tool seals the oracle opens, what the oracle seals the tool opens."""

    def test_four_kib_segments_both_ways_from_files_and_pipes(self):
        stream_oracle = oracle()
        for size in boundary_sizes(4096, batches=True):
            plain = os.urandom(size)
            source = self.path("plain", plain)
            for threads in ("1", "8"):
                with self.subTest(size=size, threads=threads):
                    common = ["--segment", "4k", "--threads", threads, "--aad", "v1"]
                    piped = self.stream("seal", *common, "-o", "-", stdin=plain)
                    named = self.stream("seal", *common, source, "-o", "-")
                    for sealed in (piped, named):
                        self.assertEqual(stream_oracle.open_bytes(KEY, b"v1", 4096, sealed), plain)
                    theirs = self.path("theirs", stream_oracle.seal(KEY, b"v1", 4096, plain))
                    self.assertEqual(self.stream("open", *common, theirs), plain)
                    self.assertEqual(self.stream("open", *common, stdin=read(theirs)), plain)

    def test_one_mib_segments_both_ways(self):
        stream_oracle = oracle()
        segment = SEGMENTS["1m"]
        for size in boundary_sizes(segment):
            plain = os.urandom(size)
            with self.subTest(size=size):
                sealed = self.stream("seal", "-o", "-", stdin=plain)
                first, later = plain_sizes(segment)
                count = 1 if size <= first else 1 + -(-(size - first) // later)
                self.assertEqual(len(sealed), HEADER + size + TAG * count)
                self.assertEqual(stream_oracle.open_bytes(KEY, b"", segment, sealed), plain)
                theirs = stream_oracle.seal(KEY, b"", segment, plain)
                self.assertEqual(self.stream("open", "--threads", "3", stdin=theirs), plain)

    def test_each_stream_is_new_and_both_thread_counts_open(self):
        plain = os.urandom(5 * SEGMENTS["1m"] + 12345)
        one = self.stream("seal", "--threads", "1", "-o", "-", stdin=plain)
        eight = self.stream("seal", "--threads", "8", "-o", "-", stdin=plain)
        self.assertEqual(len(one), len(eight))
        self.assertNotEqual(one[:HEADER], eight[:HEADER])  # a fresh salt and prefix each
        for sealed in (one, eight):
            for threads in ("1", "8"):
                self.assertEqual(self.stream("open", "--threads", threads, stdin=sealed), plain)

    def test_files_are_committed_with_their_modes(self):
        plain = os.urandom(70000)
        sealed, opened = self.path("sealed"), self.path("opened")
        self.stream("seal", "--segment", "4k", "-o", sealed, self.path("plain", plain))
        self.stream("open", "--segment", "4k", "-o", opened, sealed)
        self.assertEqual(read(opened), plain)
        self.assertEqual(mode_of(sealed), 0o644)
        self.assertEqual(mode_of(opened), 0o600)


class StreamRefusals(StreamCase, KorvelsecCase):
    """A damaged, cut, reordered or extended stream, another key, associated data or segment
    size: exit 1 with one line, no -o target, and on standard output only the plaintext of
    the segments before the failing one."""

    def test_damaged_streams_fail_and_release_only_what_checked(self):
        segment = SEGMENTS["4k"]
        first, later = plain_sizes(segment)
        plain = os.urandom(first + 3 * later + 500)  # five segments, the last short
        sealed = self.stream("seal", "--segment", "4k", "--aad", "v1", "-o", "-", stdin=plain)
        spans = [(segment_offset(segment, i), segment_offset(segment, i + 1)) for i in range(5)]
        spans[-1] = (spans[-1][0], len(sealed))

        def flipped(at):
            damaged = bytearray(sealed)
            damaged[at] ^= 0x01
            return bytes(damaged)

        def without(index):
            return sealed[:spans[index][0]] + sealed[spans[index][1]:]

        def swapped(a, b):
            return (sealed[:spans[a][0]] + sealed[spans[b][0]:spans[b][1]] +
                    sealed[spans[a][0]:spans[a][1]] + sealed[spans[b][1]:])

        # (case, stream, arguments, plaintext released before the failure)
        rows = [("header length byte", flipped(0), [], 0),
                ("salt", flipped(1), [], 0),
                ("nonce prefix", flipped(39), [], 0),
                ("segment 0", flipped(100), [], 0),
                ("tag of segment 2", flipped(spans[2][1] - 1), [], first + later),
                ("last segment", flipped(len(sealed) - 20), [], first + 3 * later),
                ("cut in the header", sealed[:39], [], 0),
                ("only the header", sealed[:40], [], 0),
                ("cut at a segment boundary", sealed[:spans[3][0]], [], first + later),
                ("cut inside a segment", sealed[:spans[3][0] + 100], [], first + 2 * later),
                ("cut inside the last tag", sealed[:-5], [], first + 3 * later),
                ("segment dropped", without(2), [], first + later),
                ("segments swapped", swapped(1, 2), [], first),
                ("segment repeated", sealed[:spans[2][1]] + sealed[spans[2][0]:], [],
                 first + 2 * later),
                ("segment after the last", sealed + sealed[spans[1][0]:spans[1][1]], [],
                 first + 3 * later),
                ("other associated data", sealed, ["--aad", "v2"], 0),
                ("no associated data", sealed, ["--aad-file", self.path("empty", b"")], 0),
                ("1 MiB segments", sealed, ["--segment", "1m"], 0)]
        # Many batches in flight on several workers: segment 400 (in the second batch) fails,
        # and exactly the segments before it flow out.
        long_plain = os.urandom(first + 700 * later)
        long_sealed = bytearray(self.stream("seal", "--segment", "4k", "-o", "-",
                                            stdin=long_plain))
        long_sealed[segment_offset(segment, 400) + 7] ^= 0x80
        result = self.stream_run("open", "--segment", "4k", "--threads", "8",
                                 stdin=bytes(long_sealed))
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"segment 400 does not check", result.stderr)
        self.assertEqual(result.stdout, long_plain[:first + 399 * later])
        other = self.path("other.hex", (b"\xff" * 32).hex().encode())
        out = self.path("out")
        for name, data, args, released in rows:
            args = args if "--aad" in " ".join(args) else ["--aad", "v1", *args]
            if "--segment" not in args:
                args = [*args, "--segment", "4k"]
            for threads in ("1", "4"):
                with self.subTest(name, threads=threads):
                    result = self.stream_run("open", *args, "--threads", threads, stdin=data)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertRegex(result.stderr.decode(), r"\Akorvelsec stream open: [^\n]+\n\Z")
                    self.assertEqual(result.stdout, plain[:released])
                    result = self.stream_run("open", *args, "--threads", threads, "-o", out,
                                             stdin=data)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertFalse(os.path.exists(out), name)
        result = support.run("stream", "open", "--key-hex-file", other, "--aad", "v1",
                             "--segment", "4k", stdin=sealed)
        self.assertEqual((result.returncode, result.stdout), (1, b""))
        self.assertIn(b"wrong key", result.stderr)

    def test_a_file_written_in_place_gets_only_a_whole_stream(self):
        """A target with another hard link is written in place, not replaced: the opened
        stream waits elsewhere until every segment checked."""
        plain = os.urandom(3 * SEGMENTS["4k"])
        sealed = self.stream("seal", "--segment", "4k", "-o", "-", stdin=plain)
        target, other_name = self.path("target", b"old content"), self.path("link")
        os.chmod(target, 0o600)
        os.link(target, other_name)
        for cut in (sealed[:-1], sealed[:SEGMENTS["4k"]]):
            self.fails(1, "segment", "stream", "open", "--key-hex-file", self.key_file,
                       "--segment", "4k", "-o", target, stdin=cut)
            self.assertEqual(read(other_name), b"old content")
        self.stream("open", "--segment", "4k", "-o", target, stdin=sealed)
        self.assertEqual(read(other_name), plain)

    def test_a_signal_mid_stream_leaves_no_file(self):
        """SIGTERM while the reader waits on a pipe and the workers hold segments: the
        signal ends the tool as it would, and neither the -o file nor a temporary is left."""
        sealed = self.stream("seal", "--segment", "4k", "-o", "-", stdin=os.urandom(100000))
        folder = os.path.join(self.dir, "out")
        os.mkdir(folder)
        tool = subprocess.Popen([support.KORVELSEC, "stream", "open", "--key-hex-file",
                                 self.key_file, "--segment", "4k", "--threads", "4", "-o",
                                 os.path.join(folder, "plain")],
                                stdin=subprocess.PIPE, stderr=subprocess.PIPE)
        tool.stdin.write(sealed[:50000])
        tool.stdin.flush()
        for _ in range(200):  # until the output file is open (unnamed, or a hidden name)
            if support.open_descriptors_in(tool.pid, folder) or os.listdir(folder):
                break
            time.sleep(0.01)
        tool.send_signal(signal.SIGTERM)
        self.assertEqual(tool.wait(timeout=60), -signal.SIGTERM)
        tool.stdin.close()
        tool.stderr.close()
        self.assertEqual(os.listdir(folder), [])

    def test_usage_and_input_refusals(self):
        sealed = self.path("sealed", self.stream("seal", "-o", "-", stdin=b"abc"))
        self.fails(2, "4k or 1m", "stream", "seal", "--key-hex-file", self.key_file, "--segment",
                   "64k", "-o", "-", stdin=b"")
        self.fails(2, "1 to 64", "stream", "seal", "--key-hex-file", self.key_file, "--threads",
                   "0", "-o", "-", stdin=b"")
        self.fails(2, "OFFSET:LENGTH", "stream", "open", "--key-hex-file", self.key_file,
                   "--range", "12", sealed)
        self.fails(2, "--aad-file", "stream", "open", "--key-hex-file", self.key_file,
                   "--aad-file", "-", stdin=read(sealed))
        self.fails(2, "standard input", "stream", "seal", "--key-hex-file", "-", "-o", "-",
                   stdin=b"")
        for size, status in ((32768, 0), (32769, 1)):  # HKDF's info, at most 32 KiB
            aad = self.path("aad", b"a" * size)
            result = self.stream_run("seal", "--aad-file", aad, "-o", "-", stdin=b"x")
            self.assertEqual(result.returncode, status, result.stderr)
            if status == 0:
                self.assertEqual(self.stream("open", "--aad-file", aad, stdin=result.stdout), b"x")
            else:
                self.assertIn(b"at most 32768 bytes", result.stderr)
        self.fails(1, "seeking", "stream", "open", "--key-hex-file", self.key_file, "--range",
                   "0:1", stdin=read(sealed))
        self.fails(1, "no stream has its length", "stream", "open", "--key-hex-file",
                   self.key_file, "--range", "0:1", self.path("short", b"x" * 50))

    def test_stream_is_not_written_to_a_terminal(self):
        controller, terminal = os.openpty()
        result = subprocess.run([support.KORVELSEC, "stream", "seal", "--key-hex-file",
                                 self.key_file], input=b"abc", stdout=terminal,
                                stderr=subprocess.PIPE, timeout=60)
        os.close(terminal)
        os.close(controller)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"-o FILE", result.stderr)


class StreamRanges(StreamCase, KorvelsecCase):
    """--range gives the bytes a slice of the plaintext gives, and reads only the header and
    the segments the range spans."""

    def test_ranges_match_slices(self):
        segment = SEGMENTS["4k"]
        first, later = plain_sizes(segment)
        plain = os.urandom(first + 300 * later + 77)
        sealed = self.path("sealed", self.stream("seal", "--segment", "4k", "-o", "-", stdin=plain))
        rows = [(0, 1), (0, first), (first - 1, 2), (first, later), (5000, 3 * later),
                (first + 255 * later - 3, 10), (0, len(plain)), (len(plain) - 1, 1),
                (len(plain) - 10, 1000), (len(plain), 5), (len(plain) + 100, 5), (123, 0)]
        for offset, length in rows:
            for threads in ("1", "8"):
                with self.subTest(offset=offset, length=length, threads=threads):
                    got = self.stream("open", "--segment", "4k", "--threads", threads, "--range",
                                      f"{offset}:{length}", sealed)
                    self.assertEqual(got, plain[offset:offset + length])
        # Standard input that is the stored file is read by seeking too.
        with open(sealed, "rb") as source:
            result = subprocess.run([support.KORVELSEC, "stream", "open", "--key-hex-file",
                                     self.key_file, "--segment", "4k", "--range", "5000:100"],
                                    stdin=source, capture_output=True, timeout=60)
        self.assertEqual((result.returncode, result.stdout), (0, plain[5000:5100]))
        # A stream cut at a segment boundary names another last segment: refused there.
        cut = self.path("cut", read(sealed)[:segment_offset(segment, 200)])
        cut_end = first + 199 * later
        self.fails(1, "truncated", "stream", "open", "--key-hex-file", self.key_file,
                   "--segment", "4k", "--range", f"{cut_end - 10}:10", cut)
        self.assertEqual(self.stream("open", "--segment", "4k", "--range", "10:10", cut),
                         plain[10:20])

    def test_a_range_of_a_five_gib_stream_reads_only_its_segments(self):
        """A sparse file of a 5 GiB stream's length whose header and three segments the oracle
        sealed and the rest is holes, which would fail to open: the range opens, and strace
        counts the bytes read from it."""
        stream_oracle = oracle()
        segment = SEGMENTS["1m"]
        first, later = plain_sizes(segment)
        total = 5 << 30
        count = 1 + -(-(total - first) // later)
        salt, prefix = os.urandom(32), os.urandom(7)
        aead = stream_oracle.AESGCM(stream_oracle.derive(KEY, salt, b"disk"))
        offset = first + 3000 * later + later - 100  # from the end of segment 3001 on
        wanted = (3001, 3002, count - 1)  # and, separately, the stream's end
        path = self.path("sparse-stream")
        pieces = {}
        with open(path, "wb") as f:
            f.write(bytes([HEADER]) + salt + prefix)
            f.truncate(HEADER + total + TAG * count)
            for index in wanted:
                last = index == count - 1
                size = total - first - (count - 2) * later if last else later
                plain = hashlib.sha256(index.to_bytes(8, "big")).digest() * (size // 32 + 1)
                pieces[index] = plain[:size]
                f.seek(segment_offset(segment, index))
                f.write(aead.encrypt(stream_oracle.nonce(prefix, index, last), pieces[index],
                                     None))
        trace = self.path("trace")
        # LeakSanitizer cannot run under ptrace: the rest of AddressSanitizer can.
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        result = subprocess.run(["strace", "-f", "-e", "trace=openat,read,pread64", "-o", trace,
                                 support.KORVELSEC, "stream", "open", "--key-hex-file",
                                 self.key_file, "--aad", "disk", "--range", f"{offset}:200",
                                 path], capture_output=True, env=env, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, pieces[3001][-100:] + pieces[3002][:100])
        # The bytes read through the descriptors that opened the stream file.
        fds, read_bytes = set(), 0
        with open(trace, errors="replace") as lines:
            lines = lines.read().splitlines()
        for line in lines:
            opened = re.search(r'openat\(.*"' + re.escape(path) + r'".*\) = (\d+)', line)
            if opened:
                fds.add(opened.group(1))
            done = re.search(r"\b(?:read|pread64)\((\d+), .*\) = (\d+)", line)
            if done and done.group(1) in fds:
                read_bytes += int(done.group(2))
        self.assertTrue(fds, "strace saw no open of the stream")
        self.assertGreater(read_bytes, 2 << 20)  # the two segments of the range
        self.assertLess(read_bytes, 3 << 20)
        end = self.stream("open", "--aad", "disk", "--range", f"{total - 10}:10", path)
        self.assertEqual(end, pieces[count - 1][-10:])


class StreamProgressLine(StreamCase, KorvelsecCase):
    """A progress line on standard error only when it is a terminal and the input large."""

    def test_progress_on_a_terminal_only(self):
        big = self.path("big")
        with open(big, "wb") as f:
            f.truncate(300 << 20)
        controller, terminal = os.openpty()
        try:
            result = subprocess.run([support.KORVELSEC, "stream", "seal", "--key-hex-file",
                                     self.key_file, big, "-o", "/dev/null"],
                                    stderr=terminal, timeout=120)
            os.close(terminal)
            terminal = None
            shown = b""
            while True:
                try:
                    chunk = os.read(controller, 65536)
                except OSError:
                    break
                if not chunk:
                    break
                shown += chunk
        finally:
            if terminal is not None:
                os.close(terminal)
            os.close(controller)
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"korvelsec stream seal: ", shown)
        self.assertIn(b"of 300 MiB", shown)
        self.assertTrue(shown.endswith(b"\r\x1b[K"), shown[-40:])
        # Not a terminal: nothing (ok() requires an empty standard error).
        self.stream("seal", big, "-o", "/dev/null")


class StreamLarge(StreamCase, KorvelsecCase):
    """A 5 GiB sparse input sealed and opened through pipes, its digest kept."""
    labels = ("large",)

    def test_five_gib_through_pipes(self):
        big = self.path("big")
        size = 5 << 30
        with open(big, "wb") as f:
            f.truncate(size)
        zeros = hashlib.sha256()
        block = bytes(1 << 20)
        for _ in range(size >> 20):
            zeros.update(block)
        script = (f'set -o pipefail; "$0" stream seal --key-hex-file "$1" "$2" | '
                  f'tee >(wc -c > "$3") | "$0" stream open --key-hex-file "$1" | sha256sum')
        result = subprocess.run(["bash", "-c", script, support.KORVELSEC, self.key_file, big,
                                 self.path("count")], capture_output=True, timeout=1200)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.split()[0].decode(), zeros.hexdigest())
        first, later = plain_sizes(SEGMENTS["1m"])
        count = 1 + -(-(size - first) // later)
        self.assertEqual(int(read(self.path("count"))), HEADER + size + TAG * count)


if __name__ == "__main__":
    support.main(globals())
