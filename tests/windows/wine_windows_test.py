#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs the Windows build of both programs under wine on a private X server and wine prefix.

Usage: wine_windows_test.py --linux-cli BUILD/cli/obscurion-cli --windows WINDOWS_DIR
       [--screenshots DIR]

The command line tool's jobs are checked against the Linux build on the same inputs; the
window is started, found by its title, photographed and closed through File > Exit.
Exits 77 (skipped) when wine, Xvfb or xdotool is missing."""

import argparse
import os
import resource
import signal
import struct
import subprocess
import sys
import time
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


def resource_types(exe):
    """The numeric resource types in a PE file's resource directory."""
    data = exe.read_bytes()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    rva = struct.unpack_from("<I", data, optional + 112 + 2 * 8)[0]  # PE32+ resource entry
    table = optional + optional_size
    for i in range(sections):
        _, size, start, _, offset = struct.unpack_from("<8sIIII", data, table + 40 * i)
        if start <= rva < start + size:
            root = offset + rva - start
            named, numbered = struct.unpack_from("<HH", data, root + 12)
            entries = root + 16 + 8 * named
            return {struct.unpack_from("<I", data, entries + 8 * j)[0] for j in range(numbered)}
    return set()


def test_window(programs, failures, session):
    # The program's file carries its icon (RT_ICON 3 and RT_GROUP_ICON 14) and version (16).
    types = resource_types(programs.window)
    failures.check({3, 14, 16} <= types, f"obscurion.exe holds the resource types {types}")

    process = session.run(programs.window, session.tmp)
    # A start may greet with a tip of the day; the caption then turns to the title.
    deadline = time.monotonic() + 120
    while True:
        shown = session.windows()
        if TIP in shown:
            session.answer(TIP, process=process)
        elif TITLE in shown:
            break
        if time.monotonic() > deadline or process.poll() is not None:
            failures.check(False, f"no window {TITLE!r}; shown: {shown}")
            return
        time.sleep(0.1)
    window = session.wait_window(TITLE, process=process)
    time.sleep(1.5)  # the fade-in and the first paint
    session.screenshot("main window")

    # File > Exit, with the mouse on the menu bar and the keys in the menu. Without a window
    # manager wine draws the caption itself, so the menu bar starts about 22 pixels down.
    session.focus(window)
    session._xdotool("mousemove", "--window", window, "17", "33", "click", "1")
    time.sleep(0.5)
    session.screenshot("file menu")
    session.press("Down", "Down", "Return")
    try:
        status = session.finish(process, timeout=60)
    except subprocess.TimeoutExpired:
        failures.check(False, f"File > Exit did not end the program; shown: {session.windows()}")
        return
    failures.check(status == 0, f"the program ended with status {status}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--linux-cli", required=True, type=Path)
    parser.add_argument("--windows", required=True, type=Path)
    parser.add_argument("--screenshots", type=Path)
    args = parser.parse_args()
    winedrive.install_signal_cleanup()
    failures = Failures()
    try:
        with winedrive.WineSession(args.screenshots) as session:
            programs = Programs(session, args.linux_cli.resolve(), args.windows.resolve())
            for test in (test_encrypt, test_sfx_and_unpack, test_checksum, test_bad_input):
                started = time.monotonic()
                test(programs, failures)
                print(f"{test.__name__}: {time.monotonic() - started:.1f} s", flush=True)
            started = time.monotonic()
            test_window(programs, failures, session)
            print(f"test_window: {time.monotonic() - started:.1f} s", flush=True)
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
