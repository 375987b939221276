# SPDX-License-Identifier: Apache-2.0
"""What the tool's end-to-end test scripts share: the runner of the built binary, the base
case of every group, the known keys and tokens, the helpers for another user's runs, and
main(), which lists a script's groups (--list-groups) and runs them.

    test_SCRIPT.py KORVELSEC SOURCE_DIR [unittest arguments, e.g. a test class name]
    test_SCRIPT.py --list-groups

--list-groups prints each group (a KorvelsecCase class) on a line of its own, followed by
":LABEL,..." where the group has CTest labels; CMake adds one CTest entry per line.

SOURCE_DIR is the project's root; the QR tests install a missing zbarimg or rsvg-convert with
its scripts/install-deps.
"""
import atexit
import functools
import os
import re
import resource
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

KORVELSEC = ""
SOURCE_DIR = ""

# The library's fixed IV, as hex (see KorvelSecurity.h).
FIXED_IV = b"7F3A9C04E1B65D28"

# NIST SP 800-38A, F.2.5 CBC-AES256.Encrypt; the last block is PKCS#7 padding, computed with
# `openssl enc -aes-256-cbc`.
SP800_38A_KEY = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4"
SP800_38A_IV = "000102030405060708090a0b0c0d0e0f"
SP800_38A_PLAIN = bytes.fromhex(
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710")
SP800_38A_CIPHER = bytes.fromhex(
    "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
    "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"
    "3f461796d6b0d6b2e0c2a72b4d80e644")

# QR-code tokens made with `openssl dgst -sha256 -hmac AbCd1234` (key derivation) and
# `openssl enc -aes-256-cbc` under the fixed IV, independently of the library.
TOKEN_KEY = "correct horse battery staple"
TOKEN_GOOD = "AbCd1234:c318768f98db64cd41a122db396c4dce7d88408f60abed655875eec771eaced6"
TOKEN_GOOD_CODE = b"K7pQ2xZ9"  # sealed with the filler "fIlL3rT8"
TOKEN_UNPRINTABLE_FILLER = \
    "AbCd1234:b96b977a3066cdd735be6da827934f1f6fff6e2815ff818983e55373a478d268"
TOKEN_17_BYTE_BLOCK = \
    "AbCd1234:c318768f98db64cd41a122db396c4dce388b0cd0dcd724efa6ed4431cc54c4dc"

TOKEN_TEXT = re.compile(r"[0-9A-Za-z]{8}:[0-9a-f]{64}")


def run(*args, stdin=b"", env=None, cwd=None, umask=0o022):
    full_env = dict(os.environ)
    full_env.update(env or {})
    return subprocess.run([KORVELSEC, *args], input=stdin, capture_output=True, env=full_env,
                          cwd=cwd, timeout=120, preexec_fn=lambda: os.umask(umask))


def mode_of(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


def read(path):
    with open(path, "rb") as f:
        return f.read()


class KorvelsecCase(unittest.TestCase):
    # CTest labels of the group's entry (--list-groups).
    labels = ()

    def setUp(self):
        self._dir = tempfile.TemporaryDirectory()
        self.dir = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def path(self, name, content=None):
        full = os.path.join(self.dir, name)
        if content is not None:
            with open(full, "wb") as f:
                f.write(content)
        return full

    def ok(self, *args, **kwargs):
        result = run(*args, **kwargs)
        self.assertEqual(result.returncode, 0, f"{args}: {result.stderr.decode(errors='replace')}")
        self.assertEqual(result.stderr, b"", args)
        return result.stdout

    def fails(self, status, fragment, *args, **kwargs):
        """The command exits with status and one line on stderr that names what was wrong."""
        result = run(*args, **kwargs)
        message = result.stderr.decode(errors="replace")
        self.assertEqual(result.returncode, status, f"{args}: {message}")
        self.assertRegex(message, r"\Akorvelsec[a-z0-9 -]*: [^\n]+\n\Z", args)
        self.assertIn(fragment, message, args)
        return result


def is_root():
    return os.geteuid() == 0


NOBODY = 65534  # another user's id, for the cases only root can set up


def sanitized():
    """The tool runs under a sanitizer's runtime, which must come first among the preloaded
    libraries and keeps its own heap: the preloading tests do not apply."""
    return bool(os.environ.get("KORVELSEC_SANITIZE"))


def run_limited(args, stdin, memory):
    """The tool with its data segment (ulimit -d) limited to memory bytes and standard input
    from stdin, a file object: an input read without a bound fails it soon. No limit under a
    sanitizer, whose shadow memory alone is larger."""
    def limit():
        if not sanitized():
            resource.setrlimit(resource.RLIMIT_DATA, (memory, memory))

    return subprocess.run([KORVELSEC, *args], stdin=stdin, capture_output=True, timeout=120,
                          preexec_fn=limit)


def run_piped(writer, args, memory):
    """run_limited with standard input piped from the command writer (["yes"]), which is
    ended once the tool is."""
    source = subprocess.Popen(writer, stdout=subprocess.PIPE)
    try:
        return run_limited(args, source.stdout, memory)
    finally:
        source.kill()
        source.wait()
        source.stdout.close()


def links_shared_library():
    """The tool loads libkorvelsecurity at run time, where a preloaded library can stand in
    for its functions; linked with the static library, it holds them itself."""
    needed = subprocess.run(["readelf", "-d", KORVELSEC], capture_output=True, text=True,
                            check=True).stdout
    return "libkorvelsecurity" in needed


@functools.lru_cache(maxsize=None)
def tool_for_nobody():
    """A copy of the tool, and of the library it loads, in a folder of its own that any user
    can enter: the build tree may sit where only root can (a clone in a mode-700 folder), and
    the tool finds its library there by its RUNPATH. LD_LIBRARY_PATH, searched first, points
    the copy at the copied library. (tool, LD_LIBRARY_PATH value)."""
    folder = tempfile.mkdtemp(prefix="korvelsec-nobody-")
    atexit.register(shutil.rmtree, folder, ignore_errors=True)
    os.chmod(folder, 0o755)
    copy = os.path.join(folder, "korvelsec")
    shutil.copy2(KORVELSEC, copy)
    libraries = subprocess.run(["ldd", KORVELSEC], capture_output=True, text=True,
                               check=True).stdout
    for found in re.findall(r"^\s*(libkorvelsecurity\.so\S*) => (\S+)", libraries, re.M):
        shutil.copy2(found[1], os.path.join(folder, found[0]))
    return copy, folder


def as_nobody(argv):
    """argv as an unprivileged user: through setpriv when this runs as root, else as it is
    (this user is unprivileged already). As root, the tool in argv is a copy nobody can
    reach (tool_for_nobody)."""
    if not is_root():
        return list(argv)
    copy, library_path = tool_for_nobody()
    argv = [copy if a == KORVELSEC else a for a in argv]
    return ["setpriv", "--reuid", str(NOBODY), "--regid", str(NOBODY), "--clear-groups",
            "env", f"LD_LIBRARY_PATH={library_path}", *argv]


def open_descriptors_in(pid, folder):
    """The files under folder that process pid holds open (an unnamed one shows as
    'folder/#N (deleted)')."""
    found = []
    fd_dir = f"/proc/{pid}/fd"
    for fd in os.listdir(fd_dir):
        try:
            target = os.readlink(os.path.join(fd_dir, fd))
        except OSError:
            continue
        if target.startswith(folder + "/"):
            found.append(os.path.join(fd_dir, fd))
    return found


def ensure_tools(*names):
    """The QR tests need a scanner and a rasteriser; the project's own script installs them."""
    if all(shutil.which(n) for n in names):
        return
    subprocess.run([os.path.join(SOURCE_DIR, "scripts", "install-deps")], check=False)
    missing = [n for n in names if not shutil.which(n)]
    if missing:
        raise AssertionError(f"{', '.join(missing)} missing, and scripts/install-deps could not "
                             "install it")


def groups(namespace):
    return [c for c in namespace.values()
            if isinstance(c, type) and issubclass(c, KorvelsecCase) and c is not KorvelsecCase]


def main(namespace=None):
    """Runs the groups of the script whose globals are namespace, this one's when None: a
    script of more groups imports this one and calls main(globals())."""
    global KORVELSEC, SOURCE_DIR
    namespace = globals() if namespace is None else namespace
    if sys.argv[1:] == ["--list-groups"]:
        for group in groups(namespace):
            print(group.__name__ + (":" + ",".join(group.labels) if group.labels else ""))
        return
    if len(sys.argv) < 3:
        sys.exit(namespace["__doc__"])
    KORVELSEC, SOURCE_DIR = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]], verbosity=2)
