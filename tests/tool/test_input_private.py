#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""End-to-end tests of how korvelsec holds what it reads: an input is the tool's own copy,
whoever writes the file meanwhile; a secret typed on a terminal is not echoed; the associated
data of a box is the same whichever option gives it.

    test_input_private.py KORVELSEC SOURCE_DIR [unittest arguments, e.g. a test class name]
    test_input_private.py --list-groups

The helpers and the conventions are korvelsec_support.py's.
"""
import hashlib
import hmac
import os
import pty
import select
import signal
import subprocess
import termios
import time

import korvelsec_support as tool
from korvelsec_support import KorvelsecCase, links_shared_library, read

GCM_KEY = ["--key-hex", "5a" * 32]
CBC_KEY = ["--key-hex", "ab" * 32, "--iv-hex", "cd" * 16]


class PrivateInputs(KorvelsecCase):
    """A file rewritten or cut at the moment its bytes reach the library (a preloaded stand-in
    for the library's entry rewrites it, as another process writing it at the worst time
    would) changes nothing of what the tool checks and opens: GCM reads each ciphertext byte
    twice, once for the tag and once to decrypt, and a mapped file would show it two
    different bytes. Nor does a file cut under digest end the other files' lines."""

    def rewriting(self, target, replacement, *args):
        if tool.sanitized():
            self.skipTest("preloading under a sanitizer")
        if not links_shared_library():
            self.skipTest("the static library's functions are inside the tool")
        env = {"LD_PRELOAD": os.environ["KORVELSEC_PRELOAD_REWRITE_INPUT"],
               "KORVELSEC_REWRITE_FILE": target, "KORVELSEC_REWRITE_WITH": replacement}
        return tool.run(*args, env=env)

    def test_a_box_or_ciphertext_rewritten_while_opened_opens_as_read(self):
        # The file is swapped for another box or ciphertext under the same key, of the same
        # length: the plaintext is the one that was read, never the other's, never a mix.
        first, second = b"the first plaintext" * 100, b"the other plaintext" * 100
        for command, seal in ((["gcm", "open", *GCM_KEY], ["gcm", "seal", *GCM_KEY, "-o", "-"]),
                              (["aes256", "decrypt", *CBC_KEY],
                               ["aes256", "encrypt", *CBC_KEY, "-o", "-"])):
            with self.subTest(command=command[:2]):
                box = self.path("box", self.ok(*seal, stdin=first))
                other = self.path("other", self.ok(*seal, stdin=second))
                self.assertEqual(len(read(box)), len(read(other)))
                result = self.rewriting(box, other, *command, box)
                self.assertEqual(read(box), read(other), "the file was not rewritten")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, first)

    def test_a_file_cut_while_digested_ends_only_its_own_line(self):
        # As sha256sum: the cut file gets the digest of what was read of it before the cut,
        # and the next file its own line.
        data = b"".join(hashlib.sha256(i.to_bytes(4, "big")).digest() for i in range(1 << 15))
        cut, whole = self.path("cut", data), self.path("whole", b"whole file\n")
        result = self.rewriting(cut, "", "digest", "sha256", cut, whole)
        self.assertEqual(os.path.getsize(cut), 0, "the file was not cut")
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.decode().splitlines()
        self.assertEqual(len(lines), 2, result.stdout)
        self.assertEqual(lines[1], hashlib.sha256(b"whole file\n").hexdigest() + "  " + whole)
        digest, name = lines[0].split("  ", 1)
        self.assertEqual(name, cut)
        prefixes = {hashlib.sha256(data[:n]).hexdigest()
                    for n in range(0, len(data) + 1, 4096)}
        self.assertIn(digest, prefixes, "not the digest of what was read before the cut")


class TerminalSecrets(KorvelsecCase):
    """A key typed on a terminal for --key-file - is not echoed, as ssh and gpg take a
    passphrase, and the terminal gets its echo back on every way out: the end of the line, a
    signal that ends the tool, and a stop (^Z), after which the resumed tool turns it off
    again. The terminal here is a pseudo-terminal, the tool's standard input and error."""

    KEY = b"typed-secret-key"
    TIMEOUT = 30

    def setUp(self):
        super().setUp()
        self.master, self.slave = pty.openpty()
        self.seen = b""
        self.data = self.path("data", b"what do ya want for nothing?")

    def tearDown(self):
        os.close(self.master)
        os.close(self.slave)
        super().tearDown()

    def start(self):
        # A process group of its own in this session: not orphaned, so a stop stops it.
        self.proc = subprocess.Popen(
            [tool.KORVELSEC, "hmac-sha256", "--key-file", "-", self.data], stdin=self.slave,
            stdout=subprocess.PIPE, stderr=self.slave, preexec_fn=os.setpgrp)
        self.addCleanup(self.end)
        self.wait_for(lambda: not self.echoes(), "echo never turned off")

    def end(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()

    def drain(self):
        """What the terminal has shown so far."""
        while select.select([self.master], [], [], 0.05)[0]:
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                break
            if not chunk:
                break
            self.seen += chunk
        return self.seen

    def echoes(self):
        return bool(termios.tcgetattr(self.slave)[3] & termios.ECHO)

    def wait_for(self, condition, what):
        deadline = time.monotonic() + self.TIMEOUT
        while not condition():
            if time.monotonic() > deadline:
                self.fail(f"{what}: the terminal shows {self.seen!r}")
            time.sleep(0.02)

    def test_a_typed_key_is_not_echoed(self):
        self.assertTrue(self.echoes())
        self.start()
        self.assertFalse(self.echoes())
        os.write(self.master, self.KEY + b"\n")
        out, _ = self.proc.communicate(timeout=self.TIMEOUT)
        self.assertEqual(self.proc.returncode, 0)
        mac = hmac.new(self.KEY, read(self.data), hashlib.sha256).hexdigest()
        self.assertEqual(out, mac.encode() + b"\n")
        shown = self.drain()
        self.assertIn(b"not echoed", shown)  # asked for on the terminal
        self.assertNotIn(self.KEY, shown)
        self.assertTrue(self.echoes())

    def test_echo_comes_back_when_a_signal_ends_the_tool(self):
        for signal_number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=signal_number.name):
                self.start()
                self.assertFalse(self.echoes())
                self.proc.send_signal(signal_number)
                self.assertEqual(self.proc.wait(timeout=self.TIMEOUT), -signal_number)
                self.assertTrue(self.echoes())

    def test_a_stopped_tool_gives_echo_back_until_resumed(self):
        self.start()
        self.proc.send_signal(signal.SIGTSTP)
        _, status = os.waitpid(self.proc.pid, os.WUNTRACED)
        self.assertTrue(os.WIFSTOPPED(status), status)
        self.assertTrue(self.echoes())
        self.proc.send_signal(signal.SIGCONT)
        self.wait_for(lambda: not self.echoes(), "echo still on once resumed")
        os.write(self.master, self.KEY + b"\n")
        out, _ = self.proc.communicate(timeout=self.TIMEOUT)
        self.assertEqual(self.proc.returncode, 0)
        mac = hmac.new(self.KEY, read(self.data), hashlib.sha256).hexdigest()
        self.assertEqual(out, mac.encode() + b"\n")
        self.assertNotIn(self.KEY, self.drain())
        self.assertTrue(self.echoes())


class AssociatedDataSources(KorvelsecCase):
    """--aad TEXT and --aad-file FILE holding TEXT are the same associated data: a box sealed
    with either opens with the other, and with nothing else. Sealing and opening with the
    same option would agree even if both ignored it."""

    def test_either_option_opens_what_the_other_sealed(self):
        text = b"header: v1, to: alice"
        same, other = self.path("aad", text), self.path("other", text + b".")
        plaintext = b"the sealed plaintext"
        # (option sealing, options that open it, options that do not)
        rows = [
            (["--aad-file", same], [["--aad", text.decode()]],
             [[], ["--aad", text.decode() + "."]]),
            (["--aad", text.decode()], [["--aad-file", same]], [[], ["--aad-file", other]]),
        ]
        for sealing, opening, refusing in rows:
            with self.subTest(sealing=sealing[0]):
                box = self.path("box", self.ok("gcm", "seal", *GCM_KEY, *sealing, "-o", "-",
                                               stdin=plaintext))
                for options in opening:
                    self.assertEqual(self.ok("gcm", "open", *GCM_KEY, *options, box), plaintext)
                for options in refusing:
                    with self.subTest(opening=options):
                        self.fails(1, "wrong key or associated data", "gcm", "open", *GCM_KEY,
                                   *options, box)


if __name__ == "__main__":
    tool.main(globals())
