#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs the Windows build of both programs under wine on a private X server and wine prefix.

Usage: wine_windows_test.py --linux-cli BUILD/cli/obscurion-cli --windows WINDOWS_DIR
       [--screenshots DIR] [--installer SETUP.exe]

The command line tool's jobs are checked against the Linux build on the same inputs; the
window is started, found by its title, photographed and closed through File > Exit. With
an installer, it is installed (once through its pages, once silently), the program started
from its Start menu entry, and uninstalled. Exits 77 (skipped) when wine, Xvfb or xdotool is
missing."""

import argparse
import os
import re
import resource
import shutil
import signal
import struct
import subprocess
import sys
import time
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "selfdecrypt"))
import winedrive  # noqa: E402

PAYLOAD_OFFSET = 12288
TITLE = "Obscurion - by Vantrelo"
TIP = "Tip of the Day"

# Names a careless user gives files: spaces, accents, a leading dash, characters outside
# the Windows code page.
INPUTS = {
    "empty": b"",
    "one byte": b"\x00",
    "Grüße aus Köln.txt": "Grüße aus Köln\r\n".encode() * 1000,
    "-dash ☃.bin": bytes(range(256)) * 4099,
    "plain.dat": os.urandom(3 << 20),
}


class Failures:
    def __init__(self):
        self.messages = []

    def check(self, condition, message):
        if not condition:
            self.messages.append(message)
            print("FAIL:", message, flush=True)
        return condition


class Programs:
    def __init__(self, session, linux_cli, windows_dir):
        self.session = session
        self.linux_cli = linux_cli
        self.windows_cli = windows_dir / "obscurion-cli.exe"
        self.window = windows_dir / "obscurion.exe"
        self.root = session.tmp / "cases"
        self.count = 0
        # Wine's own services start with the first program and would keep the output pipes
        # of that program open until they end; a persistent server started here keeps them
        # running, detached from every pipe, until the session ends (wineserver -k).
        subprocess.run(["wineserver", "-p"], env=session.env, check=True, timeout=60)
        subprocess.run(["wine", str(self.windows_cli), "--version"], env=session.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)

    def folder(self, name):
        """Two fresh folders with the same files: one for each build."""
        self.count += 1
        pair = []
        for side in ("windows", "linux"):
            folder = self.root / f"{self.count}-{name}" / side
            folder.mkdir(parents=True)
            for file, data in INPUTS.items():
                (folder / file).write_bytes(data)
            (folder / "password").write_bytes("Lanterns ½\r\n".encode("cp1252"))
            pair.append(folder)
        return pair

    def wine(self, cwd, *args, stdin=None, timeout=300, file_size_limit=None):
        def prepare():
            winedrive._die_with_parent()
            if file_size_limit is not None:
                # A write past the limit then fails instead of ending the program.
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))

        process = subprocess.Popen(["wine", str(self.windows_cli), *args], cwd=str(cwd),
                                   env=self.session.env, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   preexec_fn=prepare)
        self.session.processes.append(process)
        out, err = process.communicate(stdin, timeout=timeout)
        return process.returncode, out, err

    def linux(self, cwd, *args, stdin=None):
        result = subprocess.run([str(self.linux_cli), *args], cwd=str(cwd), input=stdin,
                                capture_output=True, timeout=300)
        return result.returncode, result.stdout, result.stderr


def same_files(left, right, names):
    return all((left / n).read_bytes() == (right / n).read_bytes() for n in names)


def test_encrypt(programs, failures):
    win, lin = programs.folder("encrypt")
    names = list(INPUTS)
    pw = ["--password-file", "password", "--"]
    status, _, err = programs.wine(win, "encrypt", *pw, *names)
    failures.check(status == 0, f"encrypt under wine: status {status}: {err!r}")
    status, _, err = programs.linux(lin, "encrypt", *pw, *names)
    failures.check(status == 0, f"encrypt on Linux: status {status}: {err!r}")
    failures.check(same_files(win, lin, names), "encrypted files differ from the Linux build's")
    failures.check((win / "plain.dat").read_bytes() != INPUTS["plain.dat"],
                   "encrypt left the file unchanged")

    status, _, err = programs.wine(win, "encrypt", *pw, *names)
    failures.check(status == 0, f"second encrypt under wine: status {status}: {err!r}")
    programs.linux(lin, "encrypt", *pw, *names)
    failures.check(all((win / n).read_bytes() == d for n, d in INPUTS.items()),
                   "encrypting twice did not restore the files")

    # The same file under a second name is done once and the second name is refused, as on
    # Linux (the Windows build tells the file by its identity, not by its name).
    for folder, run in ((win, programs.wine), (lin, programs.linux)):
        status, _, err = run(folder, "encrypt", *pw, "plain.dat", "./plain.dat")
        failures.check(status == 1 and err.count(b"obscurion-cli: ./plain.dat: ") == 1,
                       f"encrypt of one file named twice: {status}: {err!r}")
    failures.check(same_files(win, lin, ["plain.dat"])
                   and (win / "plain.dat").read_bytes() != INPUTS["plain.dat"],
                   "a file named twice came out unlike the Linux build's")

    # A password on standard input, the same bytes without the line end.
    status, _, err = programs.wine(win, "encrypt", "--password-stdin", "plain.dat",
                                   stdin="Lanterns ½".encode("cp1252"))
    status2, _, _ = programs.linux(lin, "encrypt", "--password-stdin", "plain.dat",
                                   stdin="Lanterns ½".encode("cp1252"))
    failures.check(status == 0 and status2 == 0, f"encrypt from stdin: {err!r}")
    failures.check((win / "plain.dat").read_bytes() == (lin / "plain.dat").read_bytes()
                   == INPUTS["plain.dat"], "a password from stdin gave another keystream")


def test_sfx_and_unpack(programs, failures):
    win, lin = programs.folder("sfx")
    names = ["empty", "Grüße aus Köln.txt", "plain.dat"]
    pw = ["--password-file", "password", "--"]
    status, _, err = programs.wine(win, "sfx", *pw, *names)
    failures.check(status == 0, f"sfx under wine: status {status}: {err!r}")
    status, _, err = programs.linux(lin, "sfx", *pw, *names)
    failures.check(status == 0, f"sfx on Linux: status {status}: {err!r}")
    archives = [n + ".exe" for n in names]
    if not failures.check(all((win / a).exists() for a in archives), "sfx wrote no archive"):
        return
    failures.check(same_files(win, lin, archives), "archives differ from the Linux build's")
    for name in names:
        archive = (win / (name + ".exe")).read_bytes()
        failures.check(len(archive) == PAYLOAD_OFFSET + len(INPUTS[name]),
                       f"{name}.exe is {len(archive)} bytes")
        failures.check(archive[:2] == b"MZ", f"{name}.exe does not begin with the stub")
    failures.check(all((win / n).read_bytes() == INPUTS[n] for n in names),
                   "sfx changed its source file")

    for name in names:
        status, _, err = programs.wine(win, "unpack", *pw[:2], name + ".exe", "-o",
                                       "out " + name)
        failures.check(status == 0, f"unpack {name}.exe: status {status}: {err!r}")
        out = win / ("out " + name)
        failures.check(out.exists() and out.read_bytes() == INPUTS[name],
                       f"unpack of {name}.exe did not give the file back")

    # A full disk: the archive cannot be written; no part of it stays and the source is
    # untouched. (A file size limit on the wine process stands in for the full disk.)
    (win / "plain.dat.exe").rename(win / "kept.exe")
    status, _, err = programs.wine(win, "sfx", *pw, "plain.dat", file_size_limit=1 << 20)
    failures.check(status == 1 and b"obscurion-cli: " in err,
                   f"sfx on a full disk: status {status}: {err!r}")
    leftovers = sorted(p.name for p in win.iterdir() if p.name.startswith("plain.dat"))
    failures.check(leftovers == ["plain.dat"], f"sfx on a full disk left {leftovers}")
    failures.check((win / "plain.dat").read_bytes() == INPUTS["plain.dat"],
                   "sfx on a full disk changed its source")
    (win / "kept.exe").rename(win / "plain.dat.exe")

    # Unpacking onto the archive itself must refuse and keep the archive.
    before = (win / "plain.dat.exe").read_bytes()
    status, _, _ = programs.wine(win, "unpack", *pw[:2], "plain.dat.exe", "-o", "plain.dat.exe")
    failures.check(status != 0, "unpack onto its own archive reported success")
    failures.check((win / "plain.dat.exe").read_bytes() == before,
                   "unpack onto its own archive changed it")


def test_checksum(programs, failures):
    win, lin = programs.folder("checksum")
    names = list(INPUTS)
    status, out_win, err = programs.wine(win, "checksum", "--", *names)
    failures.check(status == 0, f"checksum under wine: status {status}: {err!r}")
    status, out_lin, err = programs.linux(lin, "checksum", "--", *names)
    failures.check(status == 0, f"checksum on Linux: status {status}: {err!r}")
    failures.check(out_win == out_lin,
                   f"checksum lines differ: {out_win!r} against {out_lin!r}")
    failures.check(len(out_win.splitlines()) == len(names), f"checksum printed {out_win!r}")

    # Past 4 GiB, where 32-bit sizes and offsets would wrap: a sparse file, with some bytes
    # at its end.
    for folder in (win, lin):
        with open(folder / "big", "wb") as big:
            big.truncate((9 << 29) - 3)
            big.seek(-5, os.SEEK_END)
            big.write(b"\x01\x02\x03\x04\x05")
    status, out_win, err = programs.wine(win, "checksum", "big")
    _, out_lin, _ = programs.linux(lin, "checksum", "big")
    failures.check(status == 0 and out_win == out_lin,
                   f"checksum past 4 GiB: {out_win!r} against {out_lin!r}: {err!r}")
    for folder in (win, lin):
        (folder / "big").unlink()


def test_bad_input(programs, failures):
    """Each refused command fails as the Linux build's does, and changes nothing."""
    win, lin = programs.folder("bad")
    cases = [
        ("missing file", ["encrypt", "--password-file", "password", "no such file"]),
        ("missing among good", ["checksum", "plain.dat", "nothing here", "empty"]),
        ("no command", []),
        ("unknown command", ["decrypt", "plain.dat"]),
        ("missing password file", ["encrypt", "--password-file", "absent", "plain.dat"]),
        ("unpack without output", ["unpack", "--password-file", "password", "x.exe"]),
        ("unpack of no archive", ["unpack", "--password-file", "password", "one byte",
                                  "-o", "out"]),
        ("shred without --yes", ["shred", "plain.dat"]),
    ]
    for name, args in cases:
        status, _, err = programs.wine(win, *args, stdin=b"")
        expected, _, lin_err = programs.linux(lin, *args, stdin=b"")
        failures.check(status == expected and status != 0,
                       f"{name}: status {status} under wine, {expected} on Linux: {err!r}")
        failures.check(err.count(b"obscurion-cli: ") == lin_err.count(b"obscurion-cli: "),
                       f"{name}: error lines {err!r} against {lin_err!r}")
    failures.check(all((win / n).read_bytes() == d for n, d in INPUTS.items()),
                   "a refused command changed a file")
    failures.check(not (win / "out").exists(), "a refused unpack left a file")

    # Shred, inside this folder only.
    status, _, err = programs.wine(win, "shred", "--yes", "--", "-dash ☃.bin")
    failures.check(status == 0 and not (win / "-dash ☃.bin").exists(),
                   f"shred under wine: status {status}: {err!r}")


def _resource_directory(exe):
    """A PE file's bytes, the file offset of its resource directory, and a function that
    turns an address in the image into a file offset."""
    data = exe.read_bytes()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    rva = struct.unpack_from("<I", data, optional + 112 + 2 * 8)[0]  # PE32+ resource entry
    table = optional + optional_size
    spans = [struct.unpack_from("<8sIIII", data, table + 40 * i)[1:] for i in range(sections)]

    def at(address):
        for size, start, _, offset in spans:
            if start <= address < start + size:
                return offset + address - start
        return None

    return data, at(rva), at


def _numbered_entries(data, directory):
    named, numbered = struct.unpack_from("<HH", data, directory + 12)
    entries = directory + 16 + 8 * named
    return [struct.unpack_from("<II", data, entries + 8 * j) for j in range(numbered)]


def resource_types(exe):
    """The numeric resource types in a PE file's resource directory."""
    data, root, _ = _resource_directory(exe)
    if root is None:
        return set()
    return {kind for kind, _ in _numbered_entries(data, root)}


def first_resource(exe, kind):
    """The bytes of the first resource of a numeric type, or None."""
    data, root, at = _resource_directory(exe)
    if root is None:
        return None
    level = [offset for k, offset in _numbered_entries(data, root) if k == kind]
    for _ in range(2):  # the type's names, then their languages
        if not level or not level[0] & 0x80000000:
            return None
        entries = _numbered_entries(data, root + (level[0] & 0x7FFFFFFF))
        level = [offset for _, offset in entries]
    if not level:
        return None
    address, size = struct.unpack_from("<II", data, root + level[0])
    start = at(address)
    return data[start:start + size]


def test_manifests(programs, failures):
    """Both programs say they run as the user, take long paths and use the current common
    controls, and leave the DPI setting to Qt (which sets it at start, and fails to where a
    manifest set it first)."""
    for exe in (programs.window, programs.windows_cli):
        manifest = first_resource(exe, 24)
        if not failures.check(manifest is not None, f"{exe.name} has no manifest"):
            continue
        text = manifest.decode("utf-8", "replace")
        for wanted in ("<longPathAware", ">true</longPathAware>", 'level="asInvoker"',
                       "Microsoft.Windows.Common-Controls"):
            failures.check(wanted in text, f"{exe.name}: the manifest lacks {wanted!r}")
        failures.check("dpiAware" not in text, f"{exe.name}: the manifest sets a DPI awareness")


def test_long_paths(programs, failures):
    """Paths of 260 characters and more (wine takes them either way; Windows only in the
    extended form the file layer gives them)."""
    win, lin = programs.folder("long")
    deep = Path(*(["folder with a long name %02d" % i for i in range(12)]))
    for folder in (win, lin):
        (folder / deep).mkdir(parents=True)
        shutil.copy(folder / "plain.dat", folder / deep / "plain.dat")
    name = str(deep / "plain.dat")
    failures.check(len(str(win / name)) >= 300, f"the long path is {len(str(win / name))} long")
    pw = ["--password-file", "password", "--"]
    for args in (["encrypt", *pw, name], ["sfx", *pw, name],
                 ["unpack", *pw[:2], name + ".exe", "-o", name + ".out"],
                 ["checksum", name], ["encrypt", *pw, name]):
        status, out_win, err = programs.wine(win, *args)
        _, out_lin, _ = programs.linux(lin, *args)
        failures.check(status == 0 and out_win == out_lin,
                       f"{args[0]} of a long path: status {status}: {err!r}")
    # The same through an absolute path, as a user gives it.
    _, relative, _ = programs.wine(win, "checksum", name)
    absolute = "Z:" + str(win / name).replace("/", "\\")
    status, out, err = programs.wine(win, "checksum", absolute)
    failures.check(status == 0 and relative and out.split(b" <- ")[0] == relative.split(b" <- ")[0],
                   f"checksum of a long absolute path: {status}: {out!r} against {relative!r}: "
                   f"{err!r}")
    failures.check(same_files(win, lin, [name, name + ".exe", name + ".out"]),
                   "long paths gave other files than the Linux build")
    status, _, err = programs.wine(win, "shred", "--yes", "--", name + ".out")
    failures.check(status == 0 and not (win / (name + ".out")).exists(),
                   f"shred of a long path: status {status}: {err!r}")


def leftovers(folder):
    return sorted(p.name for p in folder.iterdir() if p.name.startswith(".obscurion-"))


def test_replacing(programs, failures, holder):
    """An existing output is replaced in one step, and one that Windows cannot replace (read
    only, or open in another program) is refused with a clear error before any work."""
    win, _ = programs.folder("replace")
    pw = ["--password-file", "password"]
    status, _, err = programs.wine(win, "sfx", *pw, "plain.dat")
    if not failures.check(status == 0, f"sfx for the replace cases: {status}: {err!r}"):
        return
    (win / "out").write_bytes(b"earlier")
    status, _, err = programs.wine(win, "unpack", *pw, "plain.dat.exe", "-o", "out")
    failures.check(status == 0 and (win / "out").read_bytes() == INPUTS["plain.dat"],
                   f"unpack over an existing file: {status}: {err!r}")

    # Wine shows a file without write permission as read-only.
    for target, args in (("out", ["unpack", *pw, "plain.dat.exe", "-o", "out"]),
                         ("plain.dat.exe", ["sfx", *pw, "plain.dat"])):
        before = (win / target).read_bytes()
        os.chmod(win / target, 0o444)
        status, _, err = programs.wine(win, *args)
        os.chmod(win / target, 0o644)
        failures.check(status == 1 and b"read-only" in err,
                       f"{args[0]} onto a read-only {target}: status {status}: {err!r}")
        failures.check((win / target).read_bytes() == before,
                       f"{args[0]} changed a read-only {target}")
        failures.check(not leftovers(win), f"{args[0]} left {leftovers(win)}")

    if holder is None:
        print("skipped: a file held open (no mingw-w64 C compiler for the holder)")
        return
    before = (win / "out").read_bytes()
    hold = subprocess.Popen(["wine", str(holder), "out"], cwd=str(win), env=programs.session.env,
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    programs.session.processes.append(hold)
    try:
        held = hold.stdout.readline()
        if not failures.check(held.strip() == b"held", f"the holder said {held!r}"):
            return
        status, _, err = programs.wine(win, "unpack", *pw, "plain.dat.exe", "-o", "out")
        failures.check(status == 1 and b"in use by another process" in err,
                       f"unpack onto a file open in another program: status {status}: {err!r}")
    finally:
        hold.stdin.close()
        hold.wait(timeout=60)
    failures.check((win / "out").read_bytes() == before,
                   "unpack changed a file open in another program")
    failures.check(not leftovers(win), f"unpack onto a held file left {leftovers(win)}")


def build_holder(session):
    """The program that holds a file open, built with mingw-w64 if it is there."""
    compiler = shutil.which("x86_64-w64-mingw32-gcc")
    if not compiler:
        return None
    exe = session.tmp / "hold_open.exe"
    subprocess.run([compiler, "-municode", "-O1", "-o", str(exe),
                    str(Path(__file__).resolve().parent / "hold_open.c")], check=True,
                   timeout=120)
    return exe


def window_shot(session, window, title):
    """A picture of one window (with its frame), where the session keeps its pictures."""
    if not session.screenshots or not shutil.which("import"):
        return
    session.screenshots.mkdir(parents=True, exist_ok=True)
    session.shot += 1
    name = re.sub(r"[^A-Za-z0-9]+", "_", title).strip("_")
    subprocess.run(["import", "-window", window,
                    str(session.screenshots / f"{session.shot:02d}_{name}.png")],
                   env=session.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def grab(session, window):
    """The window's pixels as raw RGB bytes, and its width."""
    out = subprocess.run(["import", "-window", window, "-depth", "8", "ppm:-"],
                         env=session.env, capture_output=True, timeout=60).stdout
    # A binary PPM: "P6", width, height, the largest value, one blank, then the pixels.
    fields = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", out)
    if not fields:
        return b"", 0
    return out[fields.end():], int(fields.group(1))


def changed_pixels(before, after, width, box):
    """How many pixels of the box (left, top, right, bottom) differ between two grabs."""
    left, top, right, bottom = box
    count = 0
    for y in range(top, bottom):
        for x in range(left, right):
            i = 3 * (y * width + x)
            if before[i:i + 3] != after[i:i + 3]:
                count += 1
    return count


def main_window(session, process, failures):
    """Waits for the main window, answering a tip of the day; returns its id or None."""
    deadline = time.monotonic() + 120
    while True:
        shown = session.windows()
        if TIP in shown:
            session.answer(TIP, process=process)
        elif TITLE in shown:
            break
        if time.monotonic() > deadline or (process is not None and process.poll() is not None):
            failures.check(False, f"no window {TITLE!r}; shown: {shown}")
            return None
        time.sleep(0.1)
    return session.wait_window(TITLE, process=process)


def exit_through_menu(session, window):
    """File > Exit, with the mouse on the menu bar and the keys in the menu. Without a
    window manager wine draws the caption itself, so the menu bar starts about 22 pixels
    down."""
    session.focus(window)
    session._xdotool("mousemove", "--window", window, "17", "33", "click", "1")
    time.sleep(0.5)
    session.screenshot("file menu")
    session.press("Down", "Down", "Return")


# The path field in the window's picture (the caption wine draws included).
PATH_FIELD = (6, 46, 200, 67)


def test_drawn_text(session, window, failures):
    """Every letter of a typed text is drawn: "I" and "!" once vanished from every text of
    the window. The text is typed into the path field, and the focus then moved to the File
    List, so no caret blinks in either picture; inside the field the pictures differ only
    where the text's ink is."""
    def click(x, y):
        session._xdotool("mousemove", "--window", window, str(x), str(y), "click", "1")

    def typed_into_field(text):
        session.focus(window)
        click(100, 56)
        session.press("ctrl+a", "BackSpace")
        if text:
            session._xdotool("type", "--delay", "30", text)
        click(100, 180)
        session._xdotool("mousemove", "--window", window, "300", "310")
        time.sleep(0.5)
        return grab(session, window)

    empty, width = typed_into_field("")
    typed, _ = typed_into_field("IIII!!!!")
    ink = changed_pixels(empty, typed, width, PATH_FIELD)
    # Eight letters of about eight pixels of stem each; a vanished letter leaves none.
    failures.check(ink >= 40, f'"IIII!!!!" typed into the path field changed {ink} pixels')
    typed_into_field("It Is I, xIx!")
    window_shot(session, window, "window with every I and !")


def test_window(programs, failures, session):
    # The program's file carries its icon (RT_ICON 3 and RT_GROUP_ICON 14) and version (16).
    types = resource_types(programs.window)
    failures.check({3, 14, 16} <= types, f"obscurion.exe holds the resource types {types}")

    process = session.run(programs.window, session.tmp)
    # A start may greet with a tip of the day; the caption then turns to the title.
    window = main_window(session, process, failures)
    if window is None:
        return
    time.sleep(1.5)  # the fade-in and the first paint
    session.screenshot("main window")
    test_drawn_text(session, window, failures)
    exit_through_menu(session, window)
    try:
        status = session.finish(process, timeout=60)
    except subprocess.TimeoutExpired:
        failures.check(False, f"File > Exit did not end the program; shown: {session.windows()}")
        return
    failures.check(status == 0, f"the program ended with status {status}")


UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Obscurion"
SETTINGS_KEY = r"HKCU\Software\Vantrelo\Obscurion by Vantrelo"


def registry_values(session, key):
    """The values of a registry key as a dict of texts, or None without the key."""
    result = subprocess.run(["wine", "reg", "query", key], env=session.env,
                            capture_output=True, timeout=120)
    if result.returncode != 0:
        return None
    values = {}
    for line in result.stdout.decode("utf-8", "replace").splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) >= 2 and parts[1].startswith("REG_"):
            values[parts[0]] = parts[2] if len(parts) == 3 else ""
    return values


def unix_path(session, windows_path):
    """Where a path of the prefix's C: drive lies."""
    assert windows_path[:3].upper() == "C:\\"
    return session.tmp / "prefix" / "drive_c" / Path(*windows_path[3:].split("\\"))


def run_setup(session, exe, *args, timeout=300):
    process = subprocess.Popen(["wine", str(exe), *args], cwd=str(session.tmp), env=session.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               preexec_fn=winedrive._die_with_parent)
    session.processes.append(process)
    return process.wait(timeout=timeout)


def install_through_pages(session, installer, failures):
    """The installer as a user sees it: each page photographed and passed with its default
    button; the finish page starts the program, which is then closed."""
    title = None
    deadline = time.monotonic() + 120
    process = session.run(installer, session.tmp)
    while title is None and time.monotonic() < deadline:
        title = next((w for w in session.windows() if w.startswith("Obscurion ")
                      and w.strip().endswith(" Setup")), None)
        time.sleep(0.2)
    if not failures.check(title is not None, f"no installer window; shown: {session.windows()}"):
        return
    window = session.wait_window(title.strip(), process=process)
    for page in ("welcome", "components", "folder", "installing", "finish"):
        time.sleep(1.5)
        window_shot(session, window, f"installer {page} page")
        if page == "installing":
            continue  # it moves on by itself
        session.focus(window)
        session.press("Return")
    failures.check(process.wait(timeout=120) == 0, "the installer did not end well")
    started = main_window(session, None, failures)
    if started is not None:
        time.sleep(1.5)
        exit_through_menu(session, started)
        session.wait_gone(started, timeout=60)


def test_installer(programs, failures, session, installer):
    """Installs, starts the program from its Start menu entry, checks the entry in "Apps and
    features", upgrades in place, refuses to install while the program runs, uninstalls and
    finds nothing left but the settings."""
    install_through_pages(session, installer, failures)
    entry = registry_values(session, UNINSTALL_KEY)
    if not failures.check(entry is not None, "no entry in Apps and features"):
        return
    version = re.search(r"obscurion-(.+)-setup\.exe$", installer.name).group(1)
    for name, wanted in (("DisplayName", "Obscurion"), ("DisplayVersion", version),
                         ("Publisher", "Vantrelo")):
        failures.check(entry.get(name) == wanted, f"the entry's {name} is {entry.get(name)!r}")
    location = entry.get("InstallLocation", "")
    failures.check(location.lower().endswith(r"\appdata\local\programs\obscurion"),
                   f"installed for all users or elsewhere: {location!r}")
    folder = unix_path(session, location)
    failures.check(entry.get("DisplayIcon", "").lower() == (location + r"\obscurion.exe,0").lower(),
                   f"the entry's icon is {entry.get('DisplayIcon')!r}")
    size = int(entry.get("EstimatedSize", "0"), 16)
    programs_kib = sum((folder / n).stat().st_size for n in ("obscurion.exe", "obscurion-cli.exe"))
    failures.check(programs_kib // 1024 <= size <= programs_kib // 1024 + 2048,
                   f"the entry's size is {size} KiB")
    failures.check("uninstall.exe" in entry.get("UninstallString", ""),
                   f"the entry's uninstaller is {entry.get('UninstallString')!r}")
    for name in ("obscurion.exe", "obscurion-cli.exe"):
        failures.check((folder / name).read_bytes() == (programs.window.parent / name).read_bytes(),
                       f"the installed {name} is not the built one")
    links = session.tmp / "prefix/drive_c/users"
    start_menu = list(links.glob("*/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Obscurion.lnk"))
    if not failures.check(len(start_menu) == 1, "no Start menu entry"):
        return
    failures.check(not list(links.glob("*/Desktop/Obscurion.lnk")),
                   "a desktop shortcut nobody asked for")

    # From the Start menu entry, as a user starts it; while it runs, an install must wait.
    link = "C:\\" + str(start_menu[0].relative_to(session.tmp / "prefix/drive_c")).replace("/", "\\")
    subprocess.Popen(["wine", "start", link], cwd=str(session.tmp), env=session.env,
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                     preexec_fn=winedrive._die_with_parent)
    window = main_window(session, None, failures)
    if window is None:
        return
    time.sleep(1.5)
    before = (folder / "obscurion.exe").stat().st_mtime_ns
    status = run_setup(session, installer, "/S")
    failures.check(status != 0 and (folder / "obscurion.exe").stat().st_mtime_ns == before,
                   f"a silent install while the program ran: status {status}")
    exit_through_menu(session, window)
    session.wait_gone(window, timeout=60)

    # Over the installed one: the same folder, the files replaced, one entry.
    status = run_setup(session, installer, "/S")
    failures.check(status == 0, f"a silent install over the installed one: status {status}")
    again = registry_values(session, UNINSTALL_KEY) or {}
    failures.check(again.get("InstallLocation") == location,
                   f"the upgrade went to {again.get('InstallLocation')!r}")

    settings = registry_values(session, SETTINGS_KEY)
    failures.check(settings is not None, "the program kept no settings to leave behind")
    # The uninstaller copies itself away and runs from there; it is done when the folder
    # has gone.
    status = run_setup(session, folder / "uninstall.exe", "/S")
    deadline = time.monotonic() + 120
    while folder.exists() and time.monotonic() < deadline:
        time.sleep(0.5)
    failures.check(status == 0 and not folder.exists(),
                   f"uninstall: status {status}, left {sorted(os.listdir(folder)) if folder.exists() else []}")
    failures.check(not start_menu[0].exists(), "the Start menu entry stayed")
    failures.check(registry_values(session, UNINSTALL_KEY) is None,
                   "the entry in Apps and features stayed")
    failures.check(registry_values(session, SETTINGS_KEY) == settings,
                   "the uninstaller did not leave the settings")


def test_portable_zip(failures, installer):
    archive = installer.with_name(installer.name.replace("-setup.exe", "-portable.zip"))
    if not failures.check(archive.exists(), f"no {archive.name}"):
        return
    with zipfile.ZipFile(archive) as z:
        failures.check(sorted(z.namelist()) == ["obscurion-cli.exe", "obscurion.exe"],
                       f"{archive.name} holds {z.namelist()}")
        for name in z.namelist():
            failures.check(z.read(name) == (installer.parent / name).read_bytes(),
                           f"{archive.name}: {name} is not the built one")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--linux-cli", required=True, type=Path)
    parser.add_argument("--windows", required=True, type=Path)
    parser.add_argument("--screenshots", type=Path)
    parser.add_argument("--installer", type=Path)
    args = parser.parse_args()
    winedrive.install_signal_cleanup()
    failures = Failures()
    try:
        with winedrive.WineSession(args.screenshots) as session:
            programs = Programs(session, args.linux_cli.resolve(), args.windows.resolve())
            holder = build_holder(session)
            tests = [("test_manifests", test_manifests), ("test_encrypt", test_encrypt),
                     ("test_sfx_and_unpack", test_sfx_and_unpack),
                     ("test_checksum", test_checksum), ("test_bad_input", test_bad_input),
                     ("test_long_paths", test_long_paths),
                     ("test_replacing", lambda p, f: test_replacing(p, f, holder)),
                     ("test_window", lambda p, f: test_window(p, f, session))]
            if args.installer:
                installer = args.installer.resolve()
                tests += [("test_portable_zip", lambda p, f: test_portable_zip(f, installer)),
                          ("test_installer",
                           lambda p, f: test_installer(p, f, session, installer))]
            for name, test in tests:
                started = time.monotonic()
                test(programs, failures)
                print(f"{name}: {time.monotonic() - started:.1f} s", flush=True)
    except winedrive.Missing as missing:
        print("skipped:", missing)
        return winedrive.SKIP
    if failures.messages:
        print(f"{len(failures.messages)} failed")
        return 1
    print("all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
