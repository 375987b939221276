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
        # A secret keeps the entries too, with the mask and other bits narrowed to none, so
        # that no entry gives anyone in: the file's mode is the ACL's once it is copied over.
        for own in (None, "user:0:r--", f"user:{NOBODY}:r--"):
            for args, stdin, result_bytes in (ENCODE, DECODE):
                with self.subTest(own_acl=own, command=args[:2]):
                    folder = tempfile.mkdtemp(dir=self.dir)
                    target = os.path.join(folder, "target")
                    with open(target, "wb") as f:
                        f.write(b"old\n")
                    os.chmod(target, 0o640)
                    if own:
                        set_acl(self, "-m", own, target)
                    if args[1] == "decode":
                        set_acl(self, "-m", "mask::---", target)
                        os.chmod(target, 0o600)
                    expected = acl_of(target)
                    if args[1] == "decode":
                        os.chmod(target, 0o640)  # widened again: the secret narrows it back
                    set_acl(self, "-d", "-m", f"user:{NOBODY}:rw-", folder)
                    self.ok(*args, "-o", target, stdin=stdin)
                    self.assertEqual(read(target), result_bytes)
                    self.assertEqual(acl_of(target), expected)
                    self.assertEqual(mode_of(target), 0o600 if args[1] == "decode" else 0o640)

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
        for args, stdin, result_bytes in (ENCODE, DECODE):
            with self.subTest(command=args[:2]):
                target = self.path("shared", b"old\n")
                os.chmod(target, 0o640)
                set_acl(self, "-m", f"user:{NOBODY}:r--", target)
                if args[1] == "decode":  # the entries kept, the mask narrowed to none
                    set_acl(self, "-m", "mask::---", target)
                expected = acl_of(target)
                if args[1] == "decode":
                    set_acl(self, "-m", "mask::r--", target)
                result = in_mount_namespace(stdin, 'mount -t tmpfs none /proc && exec "$@"',
                                            tool.KORVELSEC, *args, "-o", target)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(read(target), result_bytes)
                self.assertEqual(acl_of(target), expected)
                self.assertEqual(mode_of(target), 0o600 if args[1] == "decode" else 0o640)


class UnlinkableUnnamedFiles(KorvelsecCase):
    """Without /proc an unnamed file is named only by linkat(AT_EMPTY_PATH), which kernels
    before 6.10 refuse without CAP_DAC_READ_SEARCH (Debian 12's 6.1 among them): there the
    result still lands, through a named file, with the owner, ACL and mode it would have had."""

    def run_refused(self, args, stdin):
        """The tool run with both ways of linking its unnamed file refused (a preloaded
        linkat), as an unprivileged caller meets them on such a kernel without /proc."""
        if tool.sanitized():
            self.skipTest("preloading under a sanitizer")
        return tool.run(*args, stdin=stdin,
                        env={"LD_PRELOAD": os.environ["KORVELSEC_PRELOAD_NO_PROC_LINK"]})

    def test_the_result_lands_through_a_named_file(self):
        # (command, whether the name exists, its ACL entry, the mode expected)
        rows = [
            (ENCODE, False, None, 0o644),
            (DECODE, False, None, 0o600),
            (ENCODE, True, None, 0o640),
            (DECODE, True, f"user:{NOBODY}:r--", 0o600),
            (ENCODE, True, f"user:{NOBODY}:r--", 0o640),
        ]
        for (args, stdin, result_bytes), exists, entry, mode in rows:
            with self.subTest(command=args[:2], exists=exists, acl=entry):
                folder = tempfile.mkdtemp(dir=self.dir)
                target = os.path.join(folder, "target")
                inode = None
                if exists:
                    with open(target, "wb") as f:
                        f.write(b"old\n")
                    os.chmod(target, 0o640)
                    if entry:
                        set_acl(self, "-m", entry, target)
                    inode = os.stat(target).st_ino
                result = self.run_refused([*args, "-o", target], stdin)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(read(target), result_bytes)
                self.assertEqual(mode_of(target), mode)
                self.assertNotEqual(os.stat(target).st_ino, inode)  # replaced, not rewritten
                self.assertEqual(os.listdir(folder), ["target"])
                if entry:
                    self.assertIn(f"user:{NOBODY}:r--", acl_of(target))
                    self.assertIn("mask::---" if args[1] == "decode" else "mask::r--",
                                  acl_of(target))

    def test_a_replaced_file_keeps_its_owner_and_group(self):
        if not is_root():
            self.skipTest("needs root: the file must belong to another user")
        target = self.path("target", b"old\n")
        os.chown(target, NOBODY, NOBODY)
        os.chmod(target, 0o600)
        result = self.run_refused([*DECODE[0], "-o", target], DECODE[1])
        self.assertEqual(result.returncode, 0, result.stderr)
        info = os.stat(target)
        self.assertEqual((read(target), info.st_uid, info.st_gid, mode_of(target)),
                         (DECODE[2], NOBODY, NOBODY, 0o600))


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
            (0o6700, DECODE, 0o600),
        ]
        for before, (args, stdin, result_bytes), after in rows:
            with self.subTest(mode=oct(before), command=args[:2]):
                target, other = self.linked(before)
                self.ok(*args, "-o", target, stdin=stdin)
                self.assertEqual(read(other), result_bytes)
                self.assertEqual(mode_of(target), after)

    def test_a_refused_run_changes_nothing(self):
        # (command, input, the target's mode, what the refusal says); the target is a hard
        # link of the input file "other", which holds Base64 text.
        rows = [
            (["base64", "decode", "INPUT"], b"", 0o600, "input file is output file"),
            (["base64", "encode", "INPUT"], b"", 0o644, "input file is output file"),
            (["base64", "decode"], b"!!!!", 0o600, "not Base64"),
            (["base64", "decode"], b"c2VjcmV0", 0o644, "others may open it"),
        ]
        for args, stdin, mode, fragment in rows:
            with self.subTest(command=args[:2], fragment=fragment):
                target, other = self.linked(mode, b"c2VjcmV0\n")
                before = os.stat(target)
                args = [other if a == "INPUT" else a for a in args]
                self.fails(1, fragment, *args, "-o", target, stdin=stdin)
                after = os.stat(target)
                self.assertEqual(read(target), b"c2VjcmV0\n")
                self.assertEqual((stat.S_IMODE(after.st_mode), after.st_mtime_ns,
                                  after.st_ctime_ns),
                                 (mode, before.st_mtime_ns, before.st_ctime_ns))

    def test_a_secret_goes_in_place_only_where_no_one_else_may_open_it(self):
        # A reader who opened the file while others could open it keeps its descriptor: a
        # mode narrowed at the first write would hide nothing from it. So a secret is refused
        # before a byte where the group or other bits (with an ACL, its mask) let anyone in,
        # saying why the file is written in place and how to go on; a private one is written,
        # ACL entries and all, and a public result goes anywhere as the shell's > would.
        # (mode, ACL entries, command, refused)
        rows = [
            (0o640, None, DECODE, True),
            (0o604, None, DECODE, True),
            (0o620, None, DECODE, True),
            (0o600, f"user:{NOBODY}:r--", DECODE, True),  # the mask lets nobody read
            (0o600, f"user:{NOBODY}:r--,mask::---", DECODE, False),
            (0o600, None, DECODE, False),
            (0o644, None, ENCODE, False),
        ]
        for mode, entries, (args, stdin, result_bytes), refused in rows:
            with self.subTest(mode=oct(mode), acl=entries, command=args[:2]):
                target, other = self.linked(mode, b"old\n")
                if entries:
                    set_acl(self, "-m", entries, target)
                before, acl_before = mode_of(target), acl_of(target)
                reader = open(other, "rb")  # opened while others may: it stays open
                try:
                    result = tool.run(*args, "-o", target, stdin=stdin)
                    seen = reader.read()
                finally:
                    reader.close()
                if refused:
                    message = result.stderr.decode()
                    self.assertEqual(result.returncode, 1, message)
                    for fragment in ("others may open it", "it has other hard links",
                                     f"chmod go= {target}", "write to a new name"):
                        self.assertIn(fragment, message)
                    self.assertEqual((read(target), seen, mode_of(target)),
                                     (b"old\n", b"old\n", before))
                    continue
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual((read(other), mode_of(target)), (result_bytes, before))
                self.assertEqual(acl_of(target), acl_before)


class OutputPlaces(KorvelsecCase):
    """Folders and mounts the shell writes into, the tool writes into too."""

    def test_a_file_mounted_over_its_name_is_written_in_place(self):
        # As a container's /etc/hosts: the mounted file, from the same file system here,
        # cannot be renamed over, so it is written through the mount.
        need_mount_namespace(self)
        # A secret goes there only when the file is private already.
        for args, stdin, result_bytes, mode in ((*ENCODE, 0o644), (*DECODE, 0o600),
                                                (*DECODE, 0o644)):
            with self.subTest(command=args[:2], mode=oct(mode)):
                source, mounted = self.path("source", b"old\n"), self.path("hosts", b"stub\n")
                os.chmod(source, mode)
                result = in_mount_namespace(
                    stdin, 'mount --bind "$1" "$2" && shift 2 && exec "$@"', source,
                    mounted, tool.KORVELSEC, *args, "-o", mounted)
                if args[1] == "decode" and mode & 0o077:
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn(b"it is mounted over its name", result.stderr)
                    self.assertEqual((read(source), mode_of(source)), (b"old\n", mode))
                    continue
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
                    # "linked" is written in place, and refused as others may open it.
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertRegex(result.stderr, rb"readable by others|others may open it")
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
