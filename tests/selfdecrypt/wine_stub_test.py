#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs real self-decrypting archives under wine and answers their dialogs as a user would.

Usage: wine_stub_test.py --maker STUB_MAKE_ARCHIVE --unpadded SELFDECRYPTOR_EXE
       [--screenshots DIR]
Exits 77 (skipped) when wine, Xvfb or xdotool is missing."""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import winedrive  # noqa: E402

PAYLOAD_OFFSET = 12288
WELCOME, PASSWORD, READY, NAME, BYE, ERROR = (
    "Obscurion", "Obscurion SelfDecryptor", "Ready to start", "Filename", "Bye Bye!!!", "Error")
# The question before an existing file is replaced.
REPLACE = "Obscurion SelfDecryptor"


class Fixture:
    def __init__(self, session, maker, unpadded):
        self.session = session
        self.maker = maker
        self.unpadded = unpadded
        self.root = session.tmp / "cases"
        self.elsewhere = session.tmp / "elsewhere"
        self.elsewhere.mkdir(parents=True)
        self.count = 0
        self.last_process = None

    def folder(self):
        """A fresh folder for one archive."""
        self.count += 1
        folder = self.root / f"case{self.count}"
        folder.mkdir(parents=True)
        return folder

    def archive(self, content, password, name, folder):
        """Builds `name`.exe from a source called `name` and moves it into `folder`; returns
        the archive's path. The source stays apart, so only the archive is in `folder`."""
        sources = self.session.tmp / "sources" / str(self.count)
        sources.mkdir(parents=True)
        source = sources / name
        source.write_bytes(content)
        password_file = sources / "password"
        password_file.write_text(password + "\n", encoding="utf-8")
        subprocess.run([self.maker, str(source), str(password_file)], check=True)
        archive = folder / (name + ".exe")
        shutil.move(str(source) + ".exe", archive)
        assert archive.stat().st_size == PAYLOAD_OFFSET + len(content)
        return archive

    def run(self, exe, answers, cwd=None, file_size_limit=None):
        """Runs the program and answers its dialogs in order: (title, keys, text to type).
        Returns the exit status; the program must end by itself after the last answer."""
        process = self.session.run(exe, cwd or self.elsewhere, file_size_limit)
        self.last_process = process
        try:
            for title, keys, text in answers:
                self.session.answer(title, keys, text, process=process)
            status = self.session.finish(process, timeout=60)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        return status


def ok(title):
    return (title, ("Return",), None)


def typed(title, text):
    return (title, ("Return",), text)


def cancel(title):
    return (title, ("Escape",), None)


def yes(title):
    return (title, ("y",), None)


def windows_path(path):
    """The name wine gives a Linux path: drive Z: is the root."""
    return "Z:" + str(path).replace("/", "\\")


def files_in(folder):
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*") if p.is_file())


# -- cases ------------------------------------------------------------------------------------

def default_password_restores_the_source(f):
    """Accepting every default restores the source under its own name."""
    content = os.urandom(100003)
    folder = f.folder()
    archive = f.archive(content, "Lanterns", "report.doc", folder)
    status = f.run(archive, [ok(WELCOME), ok(PASSWORD), ok(READY), ok(NAME), ok(BYE)])
    assert status == 0, f"exit status {status}"
    assert files_in(folder) == ["report.doc", "report.doc.exe"], files_in(folder)
    assert (folder / "report.doc").read_bytes() == content, "restored file differs"


def typed_long_password_large_payload_renamed_archive(f):
    """A typed 300-character password opens a payload longer than the keystream's period
    that was built, as every archive is, with the password's first 254 characters; a
    renamed archive finds itself and proposes its new name."""
    password = ("Correct Horse 7 " * 20)[:300]
    content = os.urandom((1 << 24) + 3 * 1048576 + 12345)
    folder = f.folder()
    archive = f.archive(content, password, "big.bin", folder)
    renamed = folder / "renamed.exe"
    archive.rename(renamed)
    status = f.run(renamed, [ok(WELCOME), typed(PASSWORD, password), ok(READY), ok(NAME),
                             ok(BYE)])
    assert status == 0, f"exit status {status}"
    assert files_in(folder) == ["renamed", "renamed.exe"], files_in(folder)
    assert (folder / "renamed").read_bytes() == content, "restored file differs"


def wrong_password_gives_the_right_length(f):
    content = os.urandom(5000)
    folder = f.folder()
    archive = f.archive(content, "Lanterns", "notes.txt", folder)
    status = f.run(archive, [ok(WELCOME), typed(PASSWORD, "wrong"), ok(READY), ok(NAME),
                             ok(BYE)])
    assert status == 0, f"exit status {status}"
    restored = (folder / "notes.txt").read_bytes()
    assert len(restored) == len(content), f"{len(restored)} bytes, not {len(content)}"
    assert restored != content, "a wrong password restored the file"


def cancel_at_the_password_writes_nothing(f):
    folder = f.folder()
    archive = f.archive(b"secret", "Lanterns", "a.txt", folder)
    status = f.run(archive, [ok(WELCOME), cancel(PASSWORD)])
    assert status == 0, f"exit status {status}"
    assert files_in(folder) == ["a.txt.exe"], files_in(folder)


def cancel_at_the_name_writes_nothing(f):
    folder = f.folder()
    archive = f.archive(b"secret", "Lanterns", "b.txt", folder)
    status = f.run(archive, [ok(WELCOME), ok(PASSWORD), ok(READY), cancel(NAME)])
    assert status == 0, f"exit status {status}"
    assert files_in(folder) == ["b.txt.exe"], files_in(folder)


def empty_payload_gives_an_empty_file(f):
    folder = f.folder()
    archive = f.archive(b"", "Lanterns", "empty.dat", folder)
    status = f.run(archive, [ok(WELCOME), ok(PASSWORD), ok(READY), ok(NAME), ok(BYE)])
    assert status == 0, f"exit status {status}"
    assert (folder / "empty.dat").read_bytes() == b""


def relative_name_lands_beside_the_archive_and_replaces(f):
    """sub\\out.bin is taken relative to the archive's folder, not the current folder, and
    a longer file of that name is replaced once the user agrees."""
    content = os.urandom(70001)
    folder = f.folder()
    archive = f.archive(content, "Lanterns", "data.bin", folder)
    (folder / "sub").mkdir()
    (folder / "sub" / "out.bin").write_bytes(b"x" * 300000)
    (f.elsewhere / "sub").mkdir(exist_ok=True)
    status = f.run(archive, [ok(WELCOME), ok(PASSWORD), ok(READY),
                             typed(NAME, "sub\\out.bin"), yes(REPLACE), ok(BYE)],
                   cwd=f.elsewhere)
    assert status == 0, f"exit status {status}"
    assert (folder / "sub" / "out.bin").read_bytes() == content, "output differs"
    assert files_in(f.elsewhere) == [], files_in(f.elsewhere)


def write_short_program(unpadded, path):
    """Writes the self-decryptor shorter than an archive's stub, still a program that runs:
    the file space of its marker section is cut out and the section left to be filled with
    zeros when loaded (the marker plays no part in running)."""
    data = bytearray(Path(unpadded).read_bytes())
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections, = struct.unpack_from("<H", data, pe + 6)
    optional_size, = struct.unpack_from("<H", data, pe + 20)
    table = pe + 24 + optional_size
    entries = [table + 40 * i for i in range(sections)]
    marker = next(e for e in entries if data[e:e + 8] == b".obscur\0")
    size, at = struct.unpack_from("<II", data, marker + 16)
    for entry in entries:
        raw_at, = struct.unpack_from("<I", data, entry + 20)
        if raw_at > at:
            struct.pack_into("<I", data, entry + 20, raw_at - size)
    struct.pack_into("<II", data, marker + 16, 0, 0)
    del data[at:at + size]
    path.write_bytes(bytes(data))


def short_file_shows_the_error_after_ready(f):
    folder = f.folder()
    short = folder / "short.exe"
    write_short_program(f.unpadded, short)
    assert short.stat().st_size < PAYLOAD_OFFSET
    status = f.run(short, [ok(WELCOME), ok(PASSWORD), ok(READY), ok(ERROR)])
    assert status != 0, "a failed run ended with status 0"
    assert files_in(folder) == ["short.exe"], files_in(folder)


def _lock(path):
    """Makes a file that cannot be replaced, as wine renames over a read-only one. Returns
    False where chattr or the file system cannot do it."""
    if not shutil.which("chattr"):
        return False
    return subprocess.run(["chattr", "+i", str(path)], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def without_wine_replace_leftovers(folder):
    """The files in the folder, less the empty rfXXXX.tmp that wine's ReplaceFileW makes
    for itself and leaves behind when the replace fails (Windows leaves none). The
    self-decryptor's own temporary files are named ~obsXXXX.tmp and do count."""
    left = []
    for name in files_in(folder):
        if re.fullmatch(r"rf[0-9a-f]{1,4}\.tmp", name) and (folder / name).stat().st_size == 0:
            continue
        left.append(name)
    return left


def failed_replace_keeps_the_earlier_file(f):
    """When the output cannot be replaced (a folder of that name, or a locked file), the
    error is shown, what stood under the name is untouched and no temporary file is left."""
    for kind in ("folder", "locked file"):
        folder = f.folder()
        archive = f.archive(os.urandom(40000), "Lanterns", "keep.txt", folder)
        earlier = b"the earlier file\n" * 1000
        if kind == "folder":
            (folder / "keep.txt").mkdir()
            target = folder / "keep.txt" / "inside"
        else:
            target = folder / "keep.txt"
        target.write_bytes(earlier)
        if kind == "locked file" and not _lock(target):
            print(f"  note: chattr +i is not available here, the {kind} is not tried")
            continue
        # A folder is no file to replace: no question, the error at once.
        answers = [ok(WELCOME), ok(PASSWORD), ok(READY), ok(NAME)]
        answers += [ok(ERROR)] if kind == "folder" else [yes(REPLACE), ok(ERROR)]
        try:
            status = f.run(archive, answers)
        finally:
            if kind == "locked file":
                subprocess.run(["chattr", "-i", str(target)], check=True)
        assert status != 0, f"{kind}: a failed run ended with status 0"
        expected = sorted([str(target.relative_to(folder)), "keep.txt.exe"])
        assert without_wine_replace_leftovers(folder) == expected, f"{kind}: {files_in(folder)}"
        assert target.read_bytes() == earlier, f"{kind}: the earlier file changed"


def full_disk_keeps_the_earlier_file(f):
    """A write that fails part way, as on a full disk, shows the error and leaves the file
    the output would have replaced as it was, with no temporary file beside it."""
    folder = f.folder()
    archive = f.archive(os.urandom(3 << 20), "Lanterns", "keep.txt", folder)
    earlier = b"the earlier file\n" * 1000
    (folder / "keep.txt").write_bytes(earlier)
    status = f.run(archive, [ok(WELCOME), ok(PASSWORD), ok(READY), ok(NAME), yes(REPLACE),
                             ok(ERROR)], file_size_limit=1 << 20)
    assert status != 0, "a failed run ended with status 0"
    assert files_in(folder) == ["keep.txt", "keep.txt.exe"], files_in(folder)
    assert (folder / "keep.txt").read_bytes() == earlier, "the earlier file changed"


def left_temporary_files_are_passed_over(f):
    """Temporary files an earlier run left behind keep their contents; the next free name
    is taken, counting up in hexadecimal past 9 and past f."""
    content = os.urandom(50000)
    folder = f.folder()
    archive = f.archive(content, "Lanterns", "data.bin", folder)
    left = [f"~obs{n:04x}.tmp" for n in range(0x11)]
    for name in left:
        (folder / name).write_bytes(name.encode())
    status = f.run(archive, [ok(WELCOME), ok(PASSWORD), ok(READY), ok(NAME), ok(BYE)])
    assert status == 0, f"exit status {status}"
    assert (folder / "data.bin").read_bytes() == content, "output differs"
    assert files_in(folder) == sorted(left + ["data.bin", "data.bin.exe"]), files_in(folder)
    for name in left:
        assert (folder / name).read_bytes() == name.encode(), f"{name} changed"


def existing_file_is_replaced_only_when_the_user_agrees(f):
    """The default name beside the source names the original: with a mistyped password,
    No (also the default answer) leaves it as it was and writes nothing; Yes replaces it."""
    content = os.urandom(60000)
    for answer in ("No", "Yes"):
        folder = f.folder()
        archive = f.archive(content, "Lanterns", "report.doc", folder)
        if answer == "No":
            answers = [ok(WELCOME), typed(PASSWORD, "Lantern"), ok(READY), ok(NAME),
                       ok(REPLACE)]
        else:
            answers = [ok(WELCOME), ok(PASSWORD), ok(READY), ok(NAME), yes(REPLACE), ok(BYE)]
        (folder / "report.doc").write_bytes(b"an earlier version")
        status = f.run(archive, answers)
        assert status == 0, f"{answer}: exit status {status}"
        assert files_in(folder) == ["report.doc", "report.doc.exe"], files_in(folder)
        expected = b"an earlier version" if answer == "No" else content
        assert (folder / "report.doc").read_bytes() == expected, f"{answer}: wrong contents"


def absolute_names_are_taken_as_they_stand(f):
    """A name with a drive letter, with either separator, or a \\\\?\\ name, writes where it
    says, not into the archive's folder."""
    content = os.urandom(30000)
    target = f.session.tmp / "absolute"
    target.mkdir()
    names = {
        "drive.bin": windows_path(target / "drive.bin"),
        "slashes.bin": windows_path(target / "slashes.bin").replace("\\", "/"),
        "long.bin": "\\\\?\\" + windows_path(target / "long.bin"),
    }
    for name, typed_name in names.items():
        folder = f.folder()
        archive = f.archive(content, "Lanterns", "abs.bin", folder)
        status = f.run(archive, [ok(WELCOME), ok(PASSWORD), ok(READY),
                                 typed(NAME, typed_name), ok(BYE)])
        assert status == 0, f"{typed_name}: exit status {status}"
        assert files_in(folder) == ["abs.bin.exe"], f"{typed_name}: {files_in(folder)}"
        assert (target / name).read_bytes() == content, f"{typed_name}: output differs"
    assert files_in(target) == sorted(names), files_in(target)


def names_past_the_length_limit_are_written(f):
    """An output path of 260 characters and more is written (Windows opens it only in its
    extended form, which takes no "/" or ".."; the name typed has both)."""
    content = os.urandom(40000)
    folder = f.folder()
    archive = f.archive(content, "Lanterns", "deep.bin", folder)
    parts = ["a folder with quite a long name %02d" % i for i in range(9)]
    (folder / Path(*parts)).mkdir(parents=True)
    typed_name = "not here/../" + "/".join(parts) + "/deep.bin"
    assert len(windows_path(folder)) + len(typed_name) > 300
    status = f.run(archive, [ok(WELCOME), ok(PASSWORD), ok(READY), typed(NAME, typed_name),
                             ok(BYE)])
    assert status == 0, f"exit status {status}"
    assert (folder / Path(*parts) / "deep.bin").read_bytes() == content, "output differs"
    assert files_in(folder) == sorted(["deep.bin.exe", str(Path(*parts) / "deep.bin")]), \
        files_in(folder)


def the_archive_itself_is_never_replaced(f):
    """Typing the archive's own name, and agreeing to replace it, ends in the error box; the
    archive stays as it was and no temporary file is left."""
    folder = f.folder()
    archive = f.archive(os.urandom(20000), "Lanterns", "self.bin", folder)
    before = archive.read_bytes()
    status = f.run(archive, [ok(WELCOME), typed(PASSWORD, "wrong"), ok(READY),
                             typed(NAME, "self.bin.exe"), yes(REPLACE), ok(ERROR)])
    assert status != 0, "a failed run ended with status 0"
    assert without_wine_replace_leftovers(folder) == ["self.bin.exe"], files_in(folder)
    assert archive.read_bytes() == before, "the archive changed"


def password_outside_windows_1252_is_refused(f):
    """A typed character that Windows-1252 cannot hold is refused with the error box before
    anything is read; nothing is written."""
    folder = f.folder()
    archive = f.archive(b"secret", "Lanterns", "c.txt", folder)
    status = f.run(archive, [ok(WELCOME), typed(PASSWORD, "Lanterns\u0416"), ok(ERROR)])
    assert status != 0, "a refused password ended with status 0"
    assert files_in(folder) == ["c.txt.exe"], files_in(folder)


CASES = [
    default_password_restores_the_source,
    typed_long_password_large_payload_renamed_archive,
    wrong_password_gives_the_right_length,
    cancel_at_the_password_writes_nothing,
    cancel_at_the_name_writes_nothing,
    empty_payload_gives_an_empty_file,
    relative_name_lands_beside_the_archive_and_replaces,
    short_file_shows_the_error_after_ready,
    failed_replace_keeps_the_earlier_file,
    full_disk_keeps_the_earlier_file,
    left_temporary_files_are_passed_over,
    existing_file_is_replaced_only_when_the_user_agrees,
    absolute_names_are_taken_as_they_stand,
    names_past_the_length_limit_are_written,
    password_outside_windows_1252_is_refused,
    the_archive_itself_is_never_replaced,
]


def what_was_seen(session, process):
    """The state a failure leaves: the windows shown, how the program ended and what wine
    wrote on its standard error."""
    try:
        shown = session.windows()
    except Exception as error:  # the X server itself may be what failed
        shown = f"(cannot list: {error})"
    session.screenshot("failure")
    if process is None:
        return f"windows shown: {shown}; no program was started"
    state = "still running" if process.poll() is None else f"ended with {process.returncode}"
    said = winedrive.tail(process.log) or "(nothing)"
    return f"windows shown: {shown}; the program {state}; wine said: {said}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--maker", required=True)
    parser.add_argument("--unpadded", required=True)
    parser.add_argument("--screenshots")
    args = parser.parse_args()
    winedrive.install_signal_cleanup()

    try:
        session = winedrive.WineSession(args.screenshots)
    except winedrive.Missing as missing:
        print(f"SKIP: {missing}; the self-decryptor cannot be run here")
        return winedrive.SKIP

    failed = 0
    started = time.monotonic()
    try:
        session.__enter__()
    except RuntimeError as error:
        print(f"FAIL setting up the wine prefix after {time.monotonic() - started:.1f} s: "
              f"{error}")
        return 1
    try:
        print(f"wine prefix ready after {time.monotonic() - started:.1f} s")
        for note in session.notes:
            print(f"NOTE {note}")
        fixture = Fixture(session, args.maker, args.unpadded)
        for case in CASES:
            began = time.monotonic()
            fixture.last_process = None
            try:
                case(fixture)
                print(f"PASS {case.__name__} ({time.monotonic() - began:.1f} s)")
            except Exception as error:  # a timeout or a failed tool fails the case alone
                failed += 1
                print(f"FAIL {case.__name__} ({time.monotonic() - began:.1f} s): "
                      f"{type(error).__name__}: {error}")
                print(f"     then: {what_was_seen(session, fixture.last_process)}")
            sys.stdout.flush()
    finally:
        session.__exit__(None, None, None)
    print(f"{len(CASES) - failed} of {len(CASES)} passed in {time.monotonic() - started:.1f} s")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
