# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs Windows programs under wine on a private X server and answers their dialogs with
xdotool, as a user would. Everything it starts is ended again by its process id.

Used by the self-decryptor's wine test and its benchmark."""

import ctypes
import ctypes.util
import os
import re
import resource
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

SKIP = 77
PR_SET_PDEATHSIG = 1
# Keys the tests type that the server's keyboard lacks: Cyrillic zhe (\u0436, \u0416).
EXTRA_KEYS = [(0x6D6, 0x6F6)]


class Missing(Exception):
    """A tool the session needs is not installed."""


def _die_with_parent():
    # What we start goes when this script goes, even if it is killed outright.
    try:
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    except (OSError, AttributeError):
        pass


def _name_pattern(title):
    # xdotool matches window names with extended regular expressions.
    return "^" + re.sub(r"([][.^$*+?(){}|\\])", r"\\\1", title) + "$"


def _bind_keys(display, keysyms):
    """Puts the pairs of keysyms (without and with Shift) on the keys of ` and ~ in the X
    server's keyboard map before any program starts. Otherwise xdotool binds a spare key for
    a moment while it types such a character, and wine, when busy, reads the key after the
    binding is gone; nor does wine read a key it has no layout entry for."""
    try:
        x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    except OSError:
        return
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
    x11.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int,
                                        ctypes.POINTER(ctypes.c_int)]
    x11.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                           ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]
    for name in ("XDisplayKeycodes", "XFree", "XSync", "XCloseDisplay"):
        getattr(x11, name).argtypes = None
    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        return
    low, high, width = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
    x11.XDisplayKeycodes(ctypes.c_void_p(connection), ctypes.byref(low), ctypes.byref(high))
    count = high.value - low.value + 1
    table = x11.XGetKeyboardMapping(connection, low.value, count, ctypes.byref(width))
    # The keys of ` and ~, which the tests never type: wine reads keys it knows only.
    grave = [low.value + k for k in range(count) if table[k * width.value] == 0x60]
    x11.XFree(table)
    for keycode, (lower, upper) in zip(grave, keysyms):
        symbols = (ctypes.c_ulong * width.value)(lower, upper)
        x11.XChangeKeyboardMapping(connection, keycode, width.value, symbols, 1)
    x11.XSync(ctypes.c_void_p(connection), 0)
    x11.XCloseDisplay(ctypes.c_void_p(connection))


def _server_roots():
    """The folders where wineserver may keep its server folders, each with whether it
    exists already."""
    uid = os.getuid()
    roots = [Path(f"/tmp/.wine-{uid}"), Path(f"/run/user/{uid}/wine")]
    return [(root, root.is_dir()) for root in roots]


def _server_dirs(roots):
    found = set()
    for root, existed in roots:
        if existed:
            found.update(root.glob("server-*"))
    return found


class WineSession:
    def __init__(self, screenshots=None):
        for tool in ("wine", "wineserver", "wineboot", "Xvfb", "xdotool"):
            if not shutil.which(tool):
                raise Missing(f"{tool} is not installed")
        self.screenshots = Path(screenshots) if screenshots else None
        self.tmp = Path(tempfile.mkdtemp(prefix="obscurion-wine-"))
        self.xvfb = None
        self.processes = []
        self.env = None
        self.shot = 0
        self.server_roots = _server_roots()
        self.servers_before = _server_dirs(self.server_roots)
        # What the wine tools and programs write to standard error, for a failure to show.
        self.logs = self.tmp / "logs"
        self.logs.mkdir()
        self.notes = []  # what went wrong and was overcome, for the caller to show

    # -- set-up and clean-up -------------------------------------------------------------

    def start(self):
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x768x24", "-nolisten",
             "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=_die_with_parent)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            display = pipe.readline().strip()
        if not display:
            raise RuntimeError("Xvfb did not start")
        _bind_keys(":" + display, EXTRA_KEYS)

        home = self.tmp / "home"
        home.mkdir()
        # wineserver keeps its socket folder (wine-XXXXXX) in TMPDIR when there is no
        # /run/user folder: inside ours, it goes with the rest.
        wine_tmp = self.tmp / "tmp"
        wine_tmp.mkdir()
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("WINE", "XDG_", "WAYLAND", "DISPLAY", "TMPDIR"))}
        env.update({
            "TMPDIR": str(wine_tmp),
            "DISPLAY": ":" + display,
            "HOME": str(home),
            "XDG_CONFIG_HOME": str(home / ".config"),
            "XDG_DATA_HOME": str(home / ".local/share"),
            "XDG_CACHE_HOME": str(home / ".cache"),
            "WINEPREFIX": str(self.tmp / "prefix"),
            # Wine's error messages go to the logs, for a failure to show.
            "WINEDEBUG": "fixme-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml,winemenubuilder.exe=d",
        })
        self.env = env
        try:
            self._wine_tool(["wineboot", "-i"], timeout=240)
        except RuntimeError as error:
            # Seen once in a full parallel run: wineboot gave up at once. End whatever
            # server our prefix reached and set the prefix up afresh, once; what it saw is
            # kept for the test to tell.
            self.notes.append(f"set up again after: {error}")
            subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=60)
            shutil.rmtree(self.tmp / "prefix", ignore_errors=True)
            time.sleep(1)
            self._wine_tool(["wineboot", "-i"], timeout=240)
        # Unmanaged windows keep their captions without a window manager.
        self._wine_tool(["wine", "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v",
                         "Managed", "/d", "N", "/f"], timeout=120)
        self._wine_tool(["wineserver", "-w"], timeout=120)

    def _log_file(self, name):
        return self.logs / f"{len(list(self.logs.iterdir())):02d}_{Path(name).name}.log"

    def _wine_tool(self, command, timeout):
        log = self._log_file(command[0])
        began = time.monotonic()
        with open(log, "wb") as errors:
            process = subprocess.Popen(command, env=self.env, stdout=subprocess.DEVNULL,
                                       stderr=errors, preexec_fn=_die_with_parent)
        self.processes.append(process)
        try:
            process.wait(timeout=timeout)
            outcome = f"failed with {process.returncode}"
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            outcome = "did not end"
        if process.returncode != 0:
            raise RuntimeError(
                f"{' '.join(command)} {outcome} after {time.monotonic() - began:.2f} s; "
                f"{self.server_state()}; it said: {tail(log) or '(nothing)'}")

    def server_state(self):
        """What a failure should tell about the wine servers: the server folders of our
        prefix, and whether one was there before this session began (a server left by an
        earlier prefix on the same inode)."""
        try:
            prefix = os.stat(self.env["WINEPREFIX"])
        except (OSError, KeyError, TypeError):
            return "no prefix folder"
        name = f"server-{prefix.st_dev:x}-{prefix.st_ino:x}"
        found = [str(root / name) for root, _ in self.server_roots if (root / name).is_dir()]
        stale = [str(root / name) for root, _ in self.server_roots
                 if root / name in self.servers_before]
        return (f"server folders of the prefix: {found or 'none'}"
                + (f", of which there before the session: {stale}" if stale else ""))

    def close(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait()
        if self.env:
            subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=60)
            self._remove_server_dir()
        if self.xvfb and self.xvfb.poll() is None:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def _remove_server_dir(self):
        """Removes the server folder of our prefix where wine keeps it outside TMPDIR
        (/tmp/.wine-UID or /run/user/UID/wine), if this session made it."""
        try:
            prefix = os.stat(self.env["WINEPREFIX"])
        except OSError:
            return
        name = f"server-{prefix.st_dev:x}-{prefix.st_ino:x}"
        for root, existed in self.server_roots:
            folder = root / name
            if folder in self.servers_before or not folder.is_dir():
                continue
            shutil.rmtree(folder, ignore_errors=True)
            if not existed:
                try:
                    root.rmdir()
                except OSError:
                    pass

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    # -- programs and dialogs ------------------------------------------------------------

    def run(self, exe, cwd, file_size_limit=None):
        """Starts a Windows program; returns its process. With file_size_limit, the program
        cannot write a file past that many bytes, as on a full disk."""
        def prepare():
            _die_with_parent()
            if file_size_limit is not None:
                # A write past the limit then fails instead of ending the program.
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))

        log = self._log_file(exe)
        with open(log, "wb") as errors:
            process = subprocess.Popen(["wine", str(exe)], cwd=str(cwd), env=self.env,
                                       stdout=subprocess.DEVNULL, stderr=errors,
                                       preexec_fn=prepare)
        process.log = log
        self.processes.append(process)
        return process

    def _xdotool(self, *args):
        result = subprocess.run(["xdotool", *args], env=self.env, capture_output=True,
                                text=True, timeout=30)
        return result.stdout.split()

    def windows(self):
        """The names of the visible top-level windows."""
        names = []
        for window in self._xdotool("search", "--onlyvisible", "--name", "."):
            names += subprocess.run(["xdotool", "getwindowname", window], env=self.env,
                                    capture_output=True, text=True).stdout.splitlines()
        return [n for n in names if n and n != "Default IME"]

    def wait_window(self, title, timeout=60, process=None, poll=0.02):
        """Waits for a visible window with exactly this title, looking every `poll` seconds;
        returns its id."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self._xdotool("search", "--onlyvisible", "--name", _name_pattern(title))
            if found:
                return found[0]
            if process is not None and process.poll() is not None:
                raise AssertionError(f"the program ended before showing {title!r}")
            time.sleep(poll)
        raise AssertionError(f"no window {title!r} within {timeout} s; shown: {self.windows()}")

    def wait_gone(self, window, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if window not in self._xdotool("search", "--onlyvisible", "--name", "."):
                return
            time.sleep(0.02)
        raise AssertionError(f"window {window} stayed open")

    def focus(self, window):
        self._xdotool("windowfocus", "--sync", window)

    def press(self, *keys):
        """Sends keys to the window that has the focus."""
        self._xdotool("key", *keys)

    def answer(self, title, keys=("Return",), text=None, process=None, timeout=60):
        """Waits for the dialog, optionally replaces its selected text, presses keys."""
        window = self.wait_window(title, timeout, process)
        self.focus(window)
        self.screenshot(title)
        if text is not None:
            self._xdotool("type", "--delay", "2", text)
            self.screenshot(title + " typed")
        self.press(*keys)
        self.wait_gone(window)
        return window

    def screenshot(self, title):
        if not self.screenshots or not shutil.which("import"):
            return
        self.screenshots.mkdir(parents=True, exist_ok=True)
        self.shot += 1
        name = re.sub(r"[^A-Za-z0-9]+", "_", title).strip("_")
        subprocess.run(["import", "-window", "root",
                        str(self.screenshots / f"{self.shot:02d}_{name}.png")],
                       env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def finish(self, process, timeout=60):
        """Waits for the program to end; returns its exit status."""
        return process.wait(timeout=timeout)


def tail(log, lines=12):
    """The last lines of a log, on one line, for a failure message."""
    try:
        text = Path(log).read_text(errors="replace").strip().splitlines()
    except OSError:
        return ""
    return " | ".join(text[-lines:])


def install_signal_cleanup():
    """Turns SIGTERM and SIGHUP into an exit, so `with` blocks clean up."""
    def leave(signum, frame):
        raise SystemExit(128 + signum)
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, leave)
