#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""End-to-end tests of korvelsec, where results go: output files, descriptors, signals and the
standard streams.

    test_output_files.py KORVELSEC SOURCE_DIR [unittest arguments, e.g. a test class name]
    test_output_files.py --list-groups

The helpers, the arguments and the groups' conventions are korvelsec_support.py's.
"""
import base64
import os
import resource
import signal
import stat
import subprocess
import tempfile
import time
import tty

import korvelsec_support as support
from korvelsec_support import (
    NOBODY, TOKEN_GOOD, TOKEN_KEY, as_nobody, ensure_tools, is_root, KorvelsecCase,
    links_shared_library, mode_of, open_descriptors_in, read, run, sanitized)


class OutputFiles(KorvelsecCase):
    """-o replaces a file whole or not at all."""

    def leftovers(self):
        return sorted(n for n in os.listdir(self.dir) if n.startswith("."))

    def test_failure_leaves_the_existing_file_untouched(self):
        target = self.path("plain", b"precious")
        ciphertext = self.ok("aes128", "encrypt", "--key", "right", stdin=b"secret")
        self.fails(1, "wrong key", "aes128", "decrypt", "--key", "wrong", "-o", target,
                   stdin=ciphertext)
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"precious")
        self.assertEqual(self.leftovers(), [])

    def test_replacing_keeps_the_file_private(self):
        target = self.path("plain", b"old")
        os.chmod(target, 0o600)
        ciphertext = self.ok("aes128", "encrypt", "--key", "k", stdin=b"secret")
        self.ok("aes128", "decrypt", "--key", "k", "-o", target, stdin=ciphertext)
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"secret")
        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o600)
        self.assertEqual(self.leftovers(), [])

    def test_a_device_is_written_to_not_replaced(self):
        if not stat.S_ISCHR(os.stat(os.devnull).st_mode):
            self.skipTest(f"{os.devnull} is not a device on this machine")
        self.ok("randcode", "8", "-o", os.devnull)
        self.assertTrue(stat.S_ISCHR(os.stat(os.devnull).st_mode))

    def test_relative_name_in_the_working_directory(self):
        self.ok("randcode", "8", "-o", "code.txt", cwd=self.dir)
        with open(self.path("code.txt"), "rb") as f:
            self.assertRegex(f.read().decode(), r"\A[0-9A-Za-z]{8}\n\Z")


class OutputSafety(KorvelsecCase):
    """-o as an attacker would probe it: links, descriptors, modes, long names, interruption."""

    def leftovers(self, folder=None):
        return sorted(n for n in os.listdir(folder or self.dir) if n.startswith(".korvelsec-"))

    def test_a_symbolic_link_is_refused_never_followed(self):
        target = self.path("target", b"old")
        for name, points_to in (("link", "target"), ("dangling", "nowhere")):
            with self.subTest(link=name):
                link = self.path(name)
                os.symlink(points_to, link)
                self.fails(1, "symbolic link", "base64", "encode", "-o", link, stdin=b"new")
                self.assertEqual(os.readlink(link), points_to)
                self.assertEqual(read(target), b"old")
                self.assertFalse(os.path.exists(self.path("nowhere")))
                self.assertEqual(self.leftovers(), [])

    def test_a_link_planted_in_a_sticky_folder_by_another_user(self):
        if not is_root():
            self.skipTest("needs root: the link must belong to another user")
        shared, private = self.path("shared"), self.path("private")
        os.mkdir(shared)
        os.chmod(shared, 0o1777)
        os.mkdir(private)
        victim = os.path.join(private, "victim")
        with open(victim, "wb") as f:
            f.write(b"precious")
        link = os.path.join(shared, "report.txt")
        os.symlink(victim, link)
        os.lchown(link, NOBODY, NOBODY)
        self.fails(1, "symbolic link", "digest", "sha256", "-o", link, stdin=b"x")
        self.assertEqual(read(victim), b"precious")
        self.assertTrue(os.path.islink(link))

    def shell(self, script, *args):
        result = subprocess.run(["sh", "-c", script, "sh", *args], capture_output=True,
                                timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def test_descriptor_names_write_where_the_shell_would(self):
        data = self.path("data", b"abc")
        line = ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  "
                f"{data}\n").encode()
        log = self.path("run.log")
        self.shell('exec >"$1"; echo start; "$2" digest sha256 "$3" -o /dev/stdout',
                   log, support.KORVELSEC, data)
        self.assertEqual(read(log), b"start\n" + line)
        for name in ("/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", "/dev/fd/3",
                     "/proc/self/fd/3", "-"):
            with self.subTest(name=name):
                audit = self.path("audit.log", b"old\n")
                inode = os.stat(audit).st_ino
                self.shell('exec >>"$1" 3>>"$1"; "$2" digest sha256 "$3" -o "$4"',
                           audit, support.KORVELSEC, data, name)
                self.assertEqual(os.stat(audit).st_ino, inode, "the log was replaced")
                self.assertEqual(read(audit), b"old\n" + line)
        result = self.shell('"$1" digest sha256 "$2" -o /dev/stderr', support.KORVELSEC, data)
        self.assertEqual((result.stdout, result.stderr), (b"", line))
        self.assertEqual(self.leftovers(), [])

    def test_a_closed_descriptor_is_an_error(self):
        result = subprocess.run(["sh", "-c", '"$1" randcode 8 -o /dev/fd/7', "sh", support.KORVELSEC],
                                capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"/dev/fd/7", result.stderr)

    def test_a_fifo_is_written_in_place(self):
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        reader = subprocess.Popen(["cat", fifo], stdout=subprocess.PIPE)
        self.ok("base64", "encode", "-o", fifo, stdin=b"foobar")
        self.assertEqual(reader.communicate(timeout=60)[0], b"Zm9vYmFy\n")
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
        self.assertEqual(self.leftovers(), [])

    def test_secret_outputs_are_private_whatever_the_umask(self):
        text = self.ok("aes128", "encrypt", "--key", "k", stdin=b"secret")
        k256 = ["--key-hex", "ab" * 32, "--iv-hex", "cd" * 16]
        cipher = self.ok("aes256", "encrypt", *k256, stdin=b"secret")
        secret_commands = [
            (["aes128", "decrypt", "--key", "k"], text),
            (["aes256", "decrypt", *k256], cipher),
            (["randcode", "8"], b""),
            (["qr", "open", "--key", TOKEN_KEY, TOKEN_GOOD], b""),
            (["base64", "decode"], b"c2VjcmV0"),  # decoded bytes are often keys
        ]
        for args, stdin in secret_commands:
            for existing in (None, 0o644):
                with self.subTest(command=args[:2], existing=existing):
                    out = self.path("secret")
                    if existing is not None:
                        self.path("secret", b"old")
                        os.chmod(out, existing)
                    self.ok(*args, "-o", out, stdin=stdin, umask=0)
                    self.assertEqual(mode_of(out), 0o600)
                    os.unlink(out)

    def test_public_outputs_follow_the_umask_or_narrow_the_replaced_file(self):
        out = self.path("public")
        self.ok("base64", "encode", "-o", out, stdin=b"x", umask=0o027)
        self.assertEqual(mode_of(out), 0o640)
        # The replaced file's mode, never wider than a new file's (umask 022: 0644), never
        # setuid, setgid or sticky.
        for mode, expected in ((0o4755, 0o644), (0o2750, 0o640), (0o1644, 0o644),
                               (0o604, 0o604), (0o6777, 0o644), (0o600, 0o600)):
            with self.subTest(mode=oct(mode)):
                os.chmod(out, mode)
                self.ok("base64", "encode", "-o", out, stdin=b"x")
                self.assertEqual(mode_of(out), expected)

    def test_root_replacing_another_users_setuid_file(self):
        if not is_root():
            self.skipTest("needs root: the file must belong to another user")
        shared = self.path("shared")
        os.mkdir(shared)
        os.chmod(shared, 0o777)  # not sticky: there it would be refused
        planted = os.path.join(shared, "tool")
        with open(planted, "wb") as f:
            f.write(b"#!/bin/sh\n")
        os.chown(planted, NOBODY, NOBODY)
        os.chmod(planted, 0o4755)
        self.ok("base64", "encode", "-o", planted, stdin=b"x", umask=0o022)
        info = os.lstat(planted)
        self.assertEqual(stat.S_IMODE(info.st_mode), 0o644)
        self.assertEqual((info.st_uid, info.st_gid), (NOBODY, NOBODY), "the owner was dropped")
        self.assertEqual(self.leftovers(shared), [])

    def test_the_longest_legal_names(self):
        for length in (247, 248, 255):
            with self.subTest(length=length):
                out = self.path("n" * length)
                self.ok("randcode", "8", "-o", out)
                self.assertRegex(read(out).decode(), r"\A[0-9A-Za-z]{8}\n\Z")
        self.assertEqual(self.leftovers(), [])


class OutputIdentity(KorvelsecCase):
    """-o replaces a file as the shell's > would allow, keeping what makes it that file."""

    def test_the_callers_write_permission_decides(self):
        # (folder mode, file mode, what happens) for a folder and a file of the caller's own,
        # run unprivileged: refused as > refuses it, or written in place in a folder it may
        # not write, or replaced.
        rows = [
            (0o755, 0o444, "refused"),
            (0o555, 0o644, "in place"),
            (0o555, 0o444, "refused"),
            (0o755, 0o644, "replaced"),
        ]
        os.chmod(self.dir, 0o755)  # for the unprivileged user to reach its folder
        for folder_mode, file_mode, outcome in rows:
            with self.subTest(folder=oct(folder_mode), file=oct(file_mode)):
                folder = tempfile.mkdtemp(dir=self.dir)
                target = os.path.join(folder, "file.txt")
                with open(target, "wb") as f:
                    f.write(b"precious\n")
                if is_root():
                    os.chown(folder, NOBODY, NOBODY)
                    os.chown(target, NOBODY, NOBODY)
                os.chmod(target, file_mode)
                os.chmod(folder, folder_mode)
                inode = os.stat(target).st_ino
                result = subprocess.run(
                    as_nobody([support.KORVELSEC, "base64", "encode", "-o", target]), input=b"hi",
                    capture_output=True, timeout=60)
                os.chmod(folder, 0o755)
                if outcome == "refused":
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn(b"Permission denied", result.stderr)
                    self.assertEqual(read(target), b"precious\n")
                else:
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(read(target), b"aGk=\n")
                    self.assertEqual(os.stat(target).st_ino == inode, outcome == "in place")
                self.assertEqual(os.listdir(folder), ["file.txt"])

    def test_another_users_file_in_the_callers_folder_is_refused(self):
        if not is_root():
            self.skipTest("needs root: the file must belong to another user")
        os.chmod(self.dir, 0o755)
        folder = self.path("users")
        os.mkdir(folder)
        os.chown(folder, NOBODY, NOBODY)
        target = os.path.join(folder, "roots.txt")
        with open(target, "wb") as f:
            f.write(b"precious\n")
        os.chmod(target, 0o644)
        result = subprocess.run(as_nobody([support.KORVELSEC, "base64", "encode", "-o", target]),
                                input=b"hi", capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"Permission denied", result.stderr)
        self.assertEqual(read(target), b"precious\n")
        self.assertEqual(os.stat(target).st_uid, 0)

    def test_root_keeps_the_owner_group_and_narrowest_mode(self):
        if not is_root():
            self.skipTest("needs root: the files must belong to another user and group")
        # (command, input, owner, group, mode before, mode after)
        rows = [
            (["base64", "decode"], b"c2VjcmV0", NOBODY, NOBODY, 0o600, 0o600),
            (["base64", "decode"], b"c2VjcmV0", 0, NOBODY, 0o640, 0o600),
            (["base64", "encode"], b"secret", 0, NOBODY, 0o640, 0o640),
            (["base64", "encode"], b"secret", NOBODY, 0, 0o664, 0o644),
        ]
        for args, stdin, owner, group, before, after in rows:
            with self.subTest(args=args, owner=owner, group=group, mode=oct(before)):
                target = self.path("bobsecret", b"old")
                os.chown(target, owner, group)
                os.chmod(target, before)
                self.ok(*args, "-o", target, stdin=stdin)
                info = os.lstat(target)
                self.assertEqual((info.st_uid, info.st_gid, stat.S_IMODE(info.st_mode)),
                                 (owner, group, after))
                os.unlink(target)

    def test_a_file_with_other_links_is_written_in_place(self):
        target, other = self.path("target", b"old"), self.path("other")
        os.link(target, other)
        self.ok("base64", "encode", "-o", target, stdin=b"new")
        self.assertEqual(read(other), b"bmV3\n")
        self.assertTrue(os.path.samefile(target, other))
        self.assertEqual(sorted(os.listdir(self.dir)), ["other", "target"])

    def test_an_acl_is_kept(self):
        ensure_tools("setfacl", "getfacl")
        target = self.path("shared", b"old")
        os.chmod(target, 0o640)
        entry = f"user:{NOBODY}:r--"
        if subprocess.run(["setfacl", "-m", entry, target], capture_output=True).returncode:
            self.skipTest(f"{self.dir}: the file system takes no ACLs")
        self.ok("base64", "encode", "-o", target, stdin=b"new")
        acl = subprocess.run(["getfacl", "-n", "-p", target], capture_output=True, text=True,
                             check=True).stdout
        self.assertIn(f"user:{NOBODY}:r--", acl)
        self.assertEqual(read(target), b"bmV3\n")

    def test_a_failed_draw_gives_no_fixed_temporary_name(self):
        if sanitized():
            self.skipTest("preloading under a sanitizer")
        if not links_shared_library():
            self.skipTest("the static library's RandCode is inside the tool")
        target = self.path("target", b"old")
        env = {"LD_PRELOAD": os.environ["KORVELSEC_PRELOAD_NO_RANDOM"]}
        for attempt in range(2):  # a fixed name would also make the second one "File exists"
            with self.subTest(attempt=attempt):
                self.fails(1, "no random name", "base64", "encode", "-o", target, stdin=b"x",
                           env=env)
                self.assertEqual(os.listdir(self.dir), ["target"])
                self.assertEqual(read(target), b"old")


class Signals(KorvelsecCase):
    """No new file outlives the tool, whatever ends it; the old file stays as it was."""

    def interrupted(self, signal_number, ignore=None):
        """Starts base64 encode -o out on a pipe, waits for it to hold its new file open,
        sends signal_number, and returns the tool once its input is closed."""
        out = self.path("out", b"old")

        def start():
            os.umask(0)
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            if ignore is not None:
                signal.signal(ignore, signal.SIG_IGN)

        tool = subprocess.Popen([support.KORVELSEC, "base64", "encode", "-o", out], cwd=self.dir,
                                stdin=subprocess.PIPE, stderr=subprocess.PIPE,
                                preexec_fn=start)
        try:
            tool.stdin.write(b"x" * 100000)
            tool.stdin.flush()
            deadline = time.monotonic() + 30
            while not (held := open_descriptors_in(tool.pid, self.dir)):
                self.assertLess(time.monotonic(), deadline, "the new file never opened")
                time.sleep(0.01)
            # Readable by its owner alone until the data is in.
            self.assertEqual(stat.S_IMODE(os.stat(held[0]).st_mode), 0o600)
            tool.send_signal(signal_number)
            if ignore is not None:
                time.sleep(0.2)
                self.assertIsNone(tool.poll(), "an ignored signal ended the tool")
            tool.stdin.close()
            tool.wait(timeout=30)
        finally:
            if tool.poll() is None:
                tool.kill()
                tool.wait()
            tool.stderr.close()
        return tool

    def test_each_signal_mid_write(self):
        for signal_number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT,
                              signal.SIGPIPE, signal.SIGALRM, signal.SIGUSR1, signal.SIGUSR2):
            with self.subTest(signal=signal_number.name):
                tool = self.interrupted(signal_number)
                self.assertEqual(tool.returncode, -signal_number)
                self.assertEqual(os.listdir(self.dir), ["out"])
                self.assertEqual(read(self.path("out")), b"old")

    def test_a_signal_ignored_at_start_stays_ignored(self):
        # nohup starts a command with SIGHUP ignored: a closed terminal must not end it.
        tool = self.interrupted(signal.SIGHUP, ignore=signal.SIGHUP)
        self.assertEqual(tool.returncode, 0)
        self.assertEqual(read(self.path("out")), base64.b64encode(b"x" * 100000) + b"\n")

    def test_past_the_file_size_limit(self):
        # ulimit -f 100: the write fails with a message instead of SIGXFSZ killing the tool.
        big = self.path("big.bin", bytes(200 * 1024))
        out = self.path("out", b"old")
        result = subprocess.run(
            [support.KORVELSEC, "base64", "encode", big, "-o", out], capture_output=True, timeout=60,
            preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE,
                                                  (100 * 1024, 100 * 1024)))
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(b"File too large", result.stderr)
        self.assertEqual(sorted(os.listdir(self.dir)), ["big.bin", "out"])
        self.assertEqual(read(out), b"old")


class StandardStreams(KorvelsecCase):
    """Standard input and output recognised by what they are, not by how they are named."""

    def test_stdin_named_otherwise_is_still_stdin(self):
        key = self.path("key", b"Jefe\n")
        names = ["/dev/stdin", "/dev/fd/0", "/proc/self/fd/0", key]
        k256 = ["--iv-hex", "00" * 16]
        for name in names:
            for command in (["aes128", "encrypt", "--key-file", name],
                            ["hmac-sha256", "--key-file", name],
                            ["aes256", "encrypt", "--key-hex-file", name, *k256],
                            ["qr", "open", "--key-file", name],
                            ["qr", "seal", "--key-file", name, "--code-file", "-"],
                            ["qr", "seal", "--key-file", "-", "--code-file", name]):
                with self.subTest(name=name, command=command):
                    with open(key, "rb") as stdin:
                        result = subprocess.run([support.KORVELSEC, *command], stdin=stdin,
                                                capture_output=True, timeout=60)
                    self.assertEqual(result.returncode, 2, result.stderr)
                    self.assertIn(b"cannot both come from standard input", result.stderr)
                    self.assertEqual(result.stdout, b"")

    def shell(self, script, *args):
        return subprocess.run(["sh", "-c", script, "sh", support.KORVELSEC, *args],
                              capture_output=True, timeout=60)

    def test_input_file_is_output_file(self):
        k256 = "--key-hex " + "ab" * 32 + " --iv-hex " + "cd" * 16
        scripts = [
            '"$1" base64 encode "$2" >> "$2"',
            '"$1" base64 encode < "$2" >> "$2"',
            '"$1" base64 encode "$2" -o - >> "$2"',
            '"$1" base64 encode "$2" -o /dev/stdout >> "$2"',
            '"$1" base64 decode "$2" >> "$2"',
            f'"$1" aes256 encrypt {k256} "$2" >> "$2"',
            '"$1" aes128 encrypt --key k "$2" >> "$2"',
            '"$1" hmac-sha256 --key k "$2" >> "$2"',
            '"$1" base64 encode "$2" -o "$3"',  # a hard link: written in place
        ]
        for script in scripts:
            with self.subTest(script=script):
                data = self.path("data", b"Zm9v\n")
                link = self.path("link")
                if os.path.exists(link):
                    os.unlink(link)
                os.link(data, link)
                result = self.shell(script, data, link)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(b"input file is output file", result.stderr)
                self.assertEqual(read(data), b"Zm9v\n")
        # An empty one, as > leaves it, is no loop.
        data = self.path("data", b"")
        self.assertEqual(self.shell('"$1" base64 encode "$2" > "$2"', data).returncode, 0)
        self.assertEqual(read(data), b"\n")

    def test_raw_ciphertext_is_not_written_to_a_terminal(self):
        k256 = ["--key-hex", "ab" * 32, "--iv-hex", "cd" * 16]
        cipher = self.ok("aes256", "encrypt", *k256, stdin=b"abc")
        # (arguments, input, exit status, what reaches the terminal)
        rows = [
            (["aes256", "encrypt", *k256], b"abc", 1, b""),
            (["aes256", "encrypt", *k256, "-o", "-"], b"abc", 0, cipher),
            (["aes256", "encrypt", *k256, "--hex"], b"abc", 0, cipher.hex().encode() + b"\n"),
            (["aes256", "decrypt", *k256], cipher, 0, b"abc"),
            (["base64", "decode"], b"YWJj", 0, b"abc"),
        ]
        for args, stdin, status, shown in rows:
            with self.subTest(args=args):
                controller, terminal = os.openpty()
                tty.setraw(terminal)
                result = subprocess.run([support.KORVELSEC, *args], input=stdin, stdout=terminal,
                                        stderr=subprocess.PIPE, timeout=60)
                os.close(terminal)
                got = b""
                with os.fdopen(controller, "rb") as screen:
                    try:
                        while chunk := screen.read1(65536):
                            got += chunk
                    except OSError:  # EIO: the terminal's last writer has gone
                        pass
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(got, shown)
                if status:
                    self.assertIn(b"-o FILE", result.stderr)

    def test_help_and_version_report_write_errors(self):
        for args in (["--help"], ["--version"], ["help"], ["help", "aes128"],
                     ["aes256", "encrypt", "--help"]):
            with self.subTest(args=args):
                with open("/dev/full", "wb") as full:
                    result = subprocess.run([support.KORVELSEC, *args], stdout=full,
                                            stderr=subprocess.PIPE, timeout=60)
                self.assertEqual(result.returncode, 1)
                self.assertIn(b"cannot write standard output: No space left on device",
                              result.stderr)

    def test_mapped_standard_input_is_left_at_its_end(self):
        data = self.path("data", bytes(range(256)) * 40)
        k256 = "--key-hex " + "ab" * 32 + " --iv-hex " + "cd" * 16
        for command in ("digest md5", "digest sha1", "digest sha256", "base64 encode",
                        "aes128 encrypt --key k", f"aes256 encrypt {k256} -o -",
                        "hmac-sha256 --key k"):
            with self.subTest(command=command):
                result = self.shell(f'{{ "$1" {command} >/dev/null; wc -c; }} < "$2"', data)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.strip(), b"0")


if __name__ == "__main__":
    support.main(globals())
