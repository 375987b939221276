#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""End-to-end tests of where korvelsec's -o puts a result: whose file it may write, which mode
and ACL the result gets, which folders and mounts it works in, and what a refused run leaves.

    test_output_rules.py KORVELSEC SOURCE_DIR [unittest arguments, e.g. a test class name]
    test_output_rules.py --list-groups

Arguments and groups as in korvelsec_support.py, whose helpers these tests share. Cases that
need other users' files, device nodes or mounts run as root (as CI does) and are skipped
otherwise; the caller's side of them runs unprivileged through setpriv.
"""
import ctypes
import os
import pwd
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import unittest

import korvelsec_support as tool
from korvelsec_support import NOBODY, KorvelsecCase, as_nobody, ensure_tools, is_root, mode_of, read

# A key for the buffer cipher, and what three commands make of "secret": the decrypted and
# decoded results are secret, the encoded one is not.
KEY256 = ["--key-hex", "ab" * 32, "--iv-hex", "cd" * 16]
DECODE = (["base64", "decode"], b"c2VjcmV0", b"secret")
ENCODE = (["base64", "encode"], b"secret", b"c2VjcmV0\n")


def decrypt():
    """The row (command, input, result) of an aes256 decrypt that gives "secret"."""
    cipher = subprocess.run([tool.KORVELSEC, "aes256", "encrypt", *KEY256], input=b"secret",
                            capture_output=True, check=True, timeout=60).stdout
    return (["aes256", "decrypt", *KEY256], cipher, b"secret")


def daemon_uid():
    """A second account besides nobody, to own the files nobody must not receive."""
    try:
        return pwd.getpwnam("daemon").pw_uid
    except KeyError:
        raise unittest.SkipTest("no daemon account to own another user's file")


def user_name(uid):
    try:
        return pwd.getpwuid(uid).pw_name
    except KeyError:
        return str(uid)


def korvelsec(args, stdin, caller="self", cwd=None):
    """The tool run as caller: "self" (this process's user) or "nobody" (through setpriv when
    this runs as root)."""
    argv = [tool.KORVELSEC, *args]
    if caller == "nobody":
        argv = as_nobody(argv)
    return subprocess.run(argv, input=stdin, capture_output=True, cwd=cwd, timeout=60,
                          preexec_fn=lambda: os.umask(0o022))


def acl_of(path):
    """The ACL as getfacl lists it, numeric, without the header naming the file."""
    return subprocess.run(["getfacl", "-n", "-c", "-p", path], capture_output=True, text=True,
                          check=True).stdout


def set_acl(test, *args):
    """setfacl ARGS, or the test skipped where the file system takes no ACLs."""
    ensure_tools("setfacl", "getfacl")
    result = subprocess.run(["setfacl", *args], capture_output=True, text=True)
    if result.returncode:
        test.skipTest(f"setfacl {' '.join(args)}: {result.stderr.strip()}")


def need_mount_namespace(test):
    """The test skipped where no mount namespace can be made (not root, no CAP_SYS_ADMIN),
    saying why."""
    if not is_root() or not shutil.which("unshare"):
        test.skipTest("needs root and unshare(1) to mount in a namespace of its own")
    probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "true"],
                           capture_output=True, text=True)
    if probe.returncode:
        test.skipTest(f"cannot make a mount namespace: {probe.stderr.strip()}")


def in_mount_namespace(stdin, script, *args):
    """sh -c script in a mount namespace of its own, so that what it mounts vanishes with it
    (see need_mount_namespace)."""
    return subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", script,
                           "sh", *args], input=stdin, capture_output=True, timeout=60)


class OutputOwners(KorvelsecCase):
    """A result never lands in a file another user planted for it, and a secret never in a
    file others may read."""

    def setUp(self):
        super().setUp()
        if not is_root():
            self.skipTest("needs root: the files must belong to other users")
        os.chmod(self.dir, 0o755)  # for nobody to reach the folders in it
        self.daemon = daemon_uid()

    def folder(self, owner, group, mode):
        folder = tempfile.mkdtemp(dir=self.dir)
        os.chown(folder, owner, group)
        os.chmod(folder, mode)
        return folder

    def planted(self, folder, owner, mode, kind="file"):
        target = os.path.join(folder, "target")
        if kind == "fifo":
            os.mkfifo(target)
        else:
            with open(target, "wb") as f:
                f.write(b"precious\n")
        os.chown(target, owner, owner)
        os.chmod(target, mode)
        return target

    def assert_refused(self, result, target, owner, before):
        message = result.stderr.decode(errors="replace")
        self.assertEqual(result.returncode, 1, message)
        self.assertIn(user_name(owner), message)
        info = os.lstat(target)
        self.assertEqual((info.st_uid, stat.S_IMODE(info.st_mode)), (owner, before))
        if stat.S_ISREG(info.st_mode):
            self.assertEqual(read(target), b"precious\n")
        self.assertEqual(os.listdir(os.path.dirname(target)), ["target"])

    def test_another_users_file_in_a_shared_sticky_folder_is_refused(self):
        nogroup = NOBODY  # the group as_nobody runs in
        secret = decrypt()
        # (caller, file's owner, kind, folder's owner and group, folder's mode, command,
        # refused): refused as the kernel's protection of such folders would refuse the shell,
        # whatever this machine's sysctl says; the file's or the folder's owner may write it.
        rows = [
            ("self", NOBODY, "file", (0, 0), 0o1777, secret, True),
            ("self", NOBODY, "file", (0, 0), 0o1777, ENCODE, True),
            ("self", NOBODY, "fifo", (0, 0), 0o1777, ENCODE, True),
            ("nobody", self.daemon, "file", (0, 0), 0o1777, DECODE, True),
            ("nobody", self.daemon, "file", (0, nogroup), 0o1770, DECODE, True),
            ("nobody", 0, "file", (0, 0), 0o1777, ENCODE, False),
            ("nobody", NOBODY, "file", (0, 0), 0o1777, DECODE, False),
            ("self", NOBODY, "file", (NOBODY, nogroup), 0o1777, secret, False),
            ("self", NOBODY, "file", (0, 0), 0o777, secret, False),
        ]
        for caller, owner, kind, (folder_uid, folder_gid), folder_mode, command, refused in rows:
            args, stdin, result_bytes = command
            with self.subTest(caller=caller, owner=owner, kind=kind, folder=oct(folder_mode),
                              command=args[:2]):
                folder = self.folder(folder_uid, folder_gid, folder_mode)
                target = self.planted(folder, owner, 0o666, kind)
                result = korvelsec([*args, "-o", target], stdin, caller)
                if refused:
                    self.assert_refused(result, target, owner, 0o666)
                    continue
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(read(target), result_bytes)
                self.assertEqual(os.lstat(target).st_uid, owner)
                if args[1] != "encode":
                    self.assertEqual(mode_of(target) & 0o077, 0, "a secret others may read")

    def test_a_secret_is_refused_where_others_could_read_it(self):
        # nobody writes a file of daemon's that it may write but not make private: in place
        # (its folder is not nobody's to write), or after daemon's ownership could not be given
        # to a new file (a folder nobody may write). A public result is written there as the
        # shell writes it; a secret is refused before a byte, naming the owner.
        # (folder's owner, file's mode, ACL entry letting nobody write it, command, refused)
        rows = [
            (0, 0o666, None, DECODE, True),
            (0, 0o666, None, ENCODE, False),
            (NOBODY, 0o666, None, DECODE, True),
            (NOBODY, 0o666, None, ENCODE, False),
            (NOBODY, 0o600, f"user:{NOBODY}:rw-", DECODE, True),
        ]
        for folder_owner, file_mode, entry, (args, stdin, result_bytes), refused in rows:
            with self.subTest(folder=folder_owner, mode=oct(file_mode), acl=entry,
                              command=args[:2]):
                folder = self.folder(folder_owner, folder_owner, 0o755)
                target = self.planted(folder, self.daemon, file_mode)
                if entry:
                    set_acl(self, "-m", entry, target)
                before, inode = mode_of(target), os.stat(target).st_ino
                result = korvelsec([*args, "-o", target], stdin, "nobody")
                if refused:
                    self.assert_refused(result, target, self.daemon, before)
                    continue
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(read(target), result_bytes)
                self.assertEqual((os.stat(target).st_ino, os.stat(target).st_uid),
                                 (inode, self.daemon))


class OutputRace(KorvelsecCase):
    """A name swapped between a device and a regular file while the tool opens it."""

    # A tool that writes what it opened without checking it hit the window in about 1 run of
    # 8 here, 1 of 16 with every core busy: missing it in all of these runs is out of reach.
    ATTEMPTS = 300

    def test_a_regular_file_swapped_in_for_a_device_is_not_written(self):
        if not is_root():
            self.skipTest("needs root: mknod")
        libc = ctypes.CDLL(None, use_errno=True)
        if not hasattr(libc, "renameat2"):
            self.skipTest("no renameat2 in this C library")
        at_fdcwd, rename_exchange = -100, 2
        target, spare = self.path("target"), self.path("spare")
        old = b"an old line, longer than the new text\n" * 16
        new = b"bmV3\n"
        for attempt in range(self.ATTEMPTS):
            for name in (target, spare):
                if os.path.lexists(name):
                    os.unlink(name)
            os.mknod(target, 0o666 | stat.S_IFCHR, os.makedev(1, 3))  # as /dev/null
            with open(spare, "wb") as f:
                f.write(old)
            swapper = os.fork()
            if swapper == 0:  # the two names trade places for as long as the tool runs
                try:
                    while True:
                        libc.renameat2(at_fdcwd, target.encode(), at_fdcwd, spare.encode(),
                                       rename_exchange)
                finally:
                    os._exit(0)
            try:
                result = korvelsec(["base64", "encode", "-o", target], b"new")
            finally:
                os.kill(swapper, signal.SIGKILL)
                os.waitpid(swapper, 0)
            if result.returncode:
                self.assertIn(b"replaced while being opened", result.stderr)
            for name in (target, spare):
                if stat.S_ISREG(os.lstat(name).st_mode):
                    content = read(name)
                    self.assertTrue(content in (old, new),
                                    f"run {attempt}: {content[:40]!r}...: the new text was "
                                    "written over the old file's start, its tail left")


class OutputAcls(KorvelsecCase):
    """ACLs as the shell leaves them: the folder's default on a new file, the replaced file's
    own on its replacement, read without /proc."""

    def test_a_new_file_gets_what_the_folders_default_acl_gives(self):
        # What the kernel gives a file created there with the mode the tool creates it with
        # (0666, or 0600 for a secret), as the shell's > would.
        for default in ("other::---", f"user:{NOBODY}:rw-,other::---"):
            for (args, stdin, _), create_mode in ((ENCODE, 0o666), (DECODE, 0o600)):
                with self.subTest(default=default, command=args[:2]):
                    folder = tempfile.mkdtemp(dir=self.dir)
                    set_acl(self, "-d", "-m", default, folder)
                    reference, out = os.path.join(folder, "ref"), os.path.join(folder, "out")
                    previous = os.umask(0o022)
                    try:
                        os.close(os.open(reference, os.O_CREAT | os.O_WRONLY, create_mode))
                    finally:
                        os.umask(previous)
                    self.ok(*args, "-o", out, stdin=stdin)
                    self.assertEqual(acl_of(out), acl_of(reference))
                    self.assertEqual(mode_of(out), mode_of(reference))

    def test_a_replaced_file_keeps_its_own_acl_not_the_folders_default(self):
        for own in (None, "user:0:r--"):
            with self.subTest(own_acl=own):
                folder = tempfile.mkdtemp(dir=self.dir)
                target = os.path.join(folder, "target")
                with open(target, "wb") as f:
                    f.write(b"old\n")
                os.chmod(target, 0o640)
                if own:
                    set_acl(self, "-m", own, target)
                expected = acl_of(target)
                set_acl(self, "-d", "-m", f"user:{NOBODY}:rw-", folder)
                self.ok("base64", "encode", "-o", target, stdin=b"new")
                self.assertEqual(read(target), b"bmV3\n")
                self.assertEqual(acl_of(target), expected)

    def test_relative_names_resolve_as_before_after_the_acl_is_read(self):
        # The replaced file's ACL is read from within its folder; the input, named relative
        # to the working directory, is opened after that.
        os.mkdir(self.path("sub"))
        self.path("data", b"new")
        self.path(os.path.join("sub", "data"), b"decoy")
        target = self.path(os.path.join("sub", "target"), b"old")
        self.ok("base64", "encode", "data", "-o", os.path.join("sub", "target"), cwd=self.dir)
        self.assertEqual(read(target), b"bmV3\n")

    def test_without_proc_the_acl_is_still_kept(self):
        if tool.sanitized():
            self.skipTest("a sanitizer's runtime needs /proc to start")
        need_mount_namespace(self)
        target = self.path("shared", b"old\n")
        os.chmod(target, 0o640)
        set_acl(self, "-m", f"user:{NOBODY}:r--", target)
        expected = acl_of(target)
        result = in_mount_namespace(b"new", 'mount -t tmpfs none /proc && exec "$@"',
                                    tool.KORVELSEC, "base64", "encode", "-o", target)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read(target), b"bmV3\n")
        self.assertEqual(acl_of(target), expected)


class InPlaceWrites(KorvelsecCase):
    """A file written in place (here: one with another hard link) gets no set-id or sticky bit,
    and a run refused before its first byte leaves it exactly as it was."""

    def linked(self, mode, content=b"old\n"):
        folder = tempfile.mkdtemp(dir=self.dir)
        target, other = os.path.join(folder, "target"), os.path.join(folder, "other")
        with open(target, "wb") as f:
            f.write(content)
        os.link(target, other)
        os.chmod(target, mode)
        return target, other

    def test_set_id_and_sticky_bits_are_dropped(self):
        # (mode before, command, mode after): the rest of the mode is kept as the shell's >
        # keeps it, a secret's narrowed to its owner's bits.
        rows = [
            (0o4755, ENCODE, 0o755),
            (0o2755, ENCODE, 0o755),
            (0o2644, ENCODE, 0o644),
            (0o1644, ENCODE, 0o644),
            (0o6750, DECODE, 0o600),
        ]
        for before, (args, stdin, result_bytes), after in rows:
            with self.subTest(mode=oct(before), command=args[:2]):
                target, other = self.linked(before)
                self.ok(*args, "-o", target, stdin=stdin)
                self.assertEqual(read(other), result_bytes)
                self.assertEqual(mode_of(target), after)

    def test_a_refused_run_changes_nothing(self):
        # (command, input, what the refusal says); the target is a hard link of the input
        # file "other", which holds Base64 text.
        rows = [
            (["base64", "decode", "INPUT"], b"", "input file is output file"),
            (["base64", "decode"], b"!!!!", "not Base64"),
        ]
        for args, stdin, fragment in rows:
            with self.subTest(command=args[:2], fragment=fragment):
                target, other = self.linked(0o644, b"c2VjcmV0\n")
                before = os.stat(target)
                args = [other if a == "INPUT" else a for a in args]
                self.fails(1, fragment, *args, "-o", target, stdin=stdin)
                after = os.stat(target)
                self.assertEqual(read(target), b"c2VjcmV0\n")
                self.assertEqual((stat.S_IMODE(after.st_mode), after.st_mtime_ns,
                                  after.st_ctime_ns),
                                 (0o644, before.st_mtime_ns, before.st_ctime_ns))


class OutputPlaces(KorvelsecCase):
    """Folders and mounts the shell writes into, the tool writes into too."""

    def test_a_file_mounted_over_its_name_is_written_in_place(self):
        # As a container's /etc/hosts: the mounted file, from the same file system here,
        # cannot be renamed over, so it is written through the mount.
        need_mount_namespace(self)
        for args, stdin, result_bytes, mode in ((*ENCODE, 0o644), (*DECODE, 0o600)):
            with self.subTest(command=args[:2]):
                source, mounted = self.path("source", b"old\n"), self.path("hosts", b"stub\n")
                os.chmod(source, 0o644)
                result = in_mount_namespace(
                    stdin, 'mount --bind "$1" "$2" && shift 2 && exec "$@"', source,
                    mounted, tool.KORVELSEC, *args, "-o", mounted)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(read(source), result_bytes)
                self.assertEqual(mode_of(source), mode)
                self.assertEqual(read(mounted), b"stub\n")
                self.assertEqual(sorted(os.listdir(self.dir)), ["hosts", "source"])

    def through_bindfs(self, options, stdin, script):
        """sh -c script with the folder "source" mounted by bindfs (a FUSE file system
        without unnamed files) with options on "mounted", both in self.dir, where the script
        names them $S and $M and the tool $K."""
        source, mounted = self.path("source"), self.path("mounted")
        os.makedirs(source, exist_ok=True)
        os.makedirs(mounted, exist_ok=True)
        return in_mount_namespace(
            stdin, f'S=$1 M=$2 K=$3; bindfs {options} "$S" "$M" || exit 97; {script}; s=$?; '
            'umount "$M"; exit $s', source, mounted, tool.KORVELSEC)

    def need_bindfs(self):
        need_mount_namespace(self)
        ensure_tools("bindfs")
        probe = self.through_bindfs("", b"", "true")
        if probe.returncode:
            self.skipTest(f"bindfs cannot mount here: {probe.stderr.decode().strip()}")

    def test_a_file_system_that_keeps_its_own_modes_gets_no_secret(self):
        # bindfs, as a FUSE or SMB mount with fixed modes does, gives new files 0640 and takes
        # every chmod without changing a bit: a secret is refused there before a byte.
        self.need_bindfs()
        source = self.path("source")
        for name in ("replaced", "linked"):
            self.path(os.path.join("source", name), b"old\n")
            os.chmod(os.path.join(source, name), 0o644)
        os.link(os.path.join(source, "linked"), os.path.join(source, "other"))
        # (command, input, name, what the source folder holds after it)
        rows = [
            ("randcode 8", b"", "new", None),
            ("base64 decode", b"c2VjcmV0", "replaced", b"old\n"),
            ("base64 decode", b"c2VjcmV0", "linked", b"old\n"),
            ("base64 encode", b"new", "public", b"bmV3\n"),
        ]
        for command, stdin, name, expected in rows:
            with self.subTest(command=command, name=name):
                result = self.through_bindfs("--create-with-perms=u=rw,go=r --chmod-ignore",
                                             stdin, f'"$K" {command} -o "$M/{name}"')
                if command.endswith("encode"):
                    self.assertEqual(result.returncode, 0, result.stderr)
                else:
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn(b"readable by others", result.stderr)
                target = os.path.join(source, name)
                self.assertEqual(read(target) if os.path.exists(target) else None, expected)
        self.assertEqual(sorted(os.listdir(source)), ["linked", "other", "public", "replaced"])

    def test_without_unnamed_files_a_new_file_gets_what_the_shell_gives(self):
        # There the new file has a name while it is written, yet ends as a file the shell's >
        # makes there: the folder's default ACL applied, or the umask.
        self.need_bindfs()
        source = self.path("source")
        for default in (None, f"user:{NOBODY}:rw-,other::---"):
            with self.subTest(default=default):
                if default:
                    set_acl(self, "-d", "-m", default, source)
                result = self.through_bindfs(
                    "", b"new", 'umask 027; : > "$M/ref"; "$K" base64 encode -o "$M/out"')
                self.assertEqual(result.returncode, 0, result.stderr)
                out, reference = os.path.join(source, "out"), os.path.join(source, "ref")
                self.assertEqual(read(out), b"bmV3\n")
                self.assertEqual((mode_of(out), acl_of(out)), (mode_of(reference),
                                                               acl_of(reference)))
                os.unlink(out)
                os.unlink(reference)

    def test_a_write_and_search_only_folder_takes_new_files(self):
        os.chmod(self.dir, 0o755)  # for nobody to reach the folders in it
        for mode, owner in ((0o333, NOBODY), (0o1733, 0)):
            with self.subTest(mode=oct(mode), owner=owner):
                folder = tempfile.mkdtemp(dir=self.dir)
                if is_root():
                    os.chown(folder, owner, owner)
                os.chmod(folder, mode)
                out = os.path.join(folder, "dropped")
                result = korvelsec(["base64", "encode", "-o", out], b"new", "nobody")
                os.chmod(folder, 0o755)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(read(out), b"bmV3\n")
                self.assertEqual(os.listdir(folder), ["dropped"])


def groups():
    return [c for c in globals().values()
            if isinstance(c, type) and issubclass(c, KorvelsecCase) and c is not KorvelsecCase]


def main():
    if sys.argv[1:] == ["--list-groups"]:
        for group in groups():
            print(group.__name__ + (":" + ",".join(group.labels) if group.labels else ""))
        return
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    tool.KORVELSEC, tool.SOURCE_DIR = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]], verbosity=2)


if __name__ == "__main__":
    main()
