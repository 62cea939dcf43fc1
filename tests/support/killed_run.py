# SPDX-License-Identifier: GPL-3.0-or-later
"""What a kill test checks once the program is dead: with a journal left, encrypt again must
give exactly the encrypted file and recover --undo exactly the original (both from the same
state); without one, the file must already be whole one way or the other."""
import os
import shutil
import subprocess
import time


def same(a, b):
    return subprocess.run(["cmp", "-s", a, b]).returncode == 0


def wait_group_gone(group, timeout=60):
    """Waits until no process of the process group is alive. Reaping a tracer does not wait
    for its tracee: until that one has died too, its threads may still be inside a write and
    it still holds the file and its journal, so nothing about the file is known yet."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        alive = False
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            # fields: state, parent, group, ...; a zombie has let go of its files
            if int(fields[2]) == group and fields[0] not in ("Z", "X"):
                alive = True
                break
        if not alive:
            return
        time.sleep(0.005)
    raise RuntimeError(f"process group {group} still alive after {timeout} s")


def check_killed_run(cli, password, target, orig, cipher, runs, env, scratch):
    """Returns (whether a journal was left, the failure or None). A failed check removes the
    journals it found, so that the next kill is judged on its own and not against the file
    this one left; with OBSCURION_KILL_KEEP set, they and the file are kept there first."""
    journals = os.listdir(runs) if os.path.isdir(runs) else []
    if not journals:
        # Killed before the first region or after the journal went.
        if not same(target, orig) and not same(target, cipher):
            return False, "no journal, and the file is mixed"
        return False, None
    saved = os.path.join(scratch, "saved")
    shutil.copyfile(target, saved)
    kept = {j: open(os.path.join(runs, j), "rb").read() for j in journals}

    def failed(what, run):
        keep = os.environ.get("OBSCURION_KILL_KEEP")
        if keep:
            keep = os.path.join(keep, str(len(os.listdir(keep)) if os.path.isdir(keep) else 0))
            os.makedirs(keep)
            shutil.copyfile(saved, os.path.join(keep, "file"))
            for name, data in kept.items():
                with open(os.path.join(keep, name), "wb") as f:
                    f.write(data)
        for name in os.listdir(runs) if os.path.isdir(runs) else []:
            os.remove(os.path.join(runs, name))
        return f"{what}: {run.stderr.decode(errors='replace').strip()[:400]}"

    done = subprocess.run([cli, "encrypt", "--password-file", password, target], env=env,
                          capture_output=True)
    if done.returncode != 0 or not same(target, cipher):
        return True, failed(f"encrypt again gave {done.returncode}", done)
    shutil.copyfile(saved, target)
    for name, data in kept.items():
        with open(os.path.join(runs, name), "wb") as f:
            f.write(data)
    undone = subprocess.run([cli, "recover", "--undo", "--password-file", password, target],
                            env=env, capture_output=True)
    if undone.returncode != 0 or not same(target, orig):
        return True, failed(f"recover --undo gave {undone.returncode}", undone)
    return True, None


class Tally:
    """The kills of one test: how many left a journal (landed in the middle of the file), and
    what failed, point by point."""

    def __init__(self):
        self.mid_file = 0
        self.failures = []

    def fail(self, point, text):
        self.failures.append(f"point {point}: {text}")

    def judge(self, point, *check):
        """Checks a dead program's file (check_killed_run's arguments) and counts it."""
        journalled, failure = check_killed_run(*check)
        self.mid_file += int(journalled)
        if failure:
            self.fail(point, failure)

    def report(self, what, points):
        """Prints the tally and gives the test's exit status: every kill must leave the file
        whole, and at least half of them must land in the middle of the file."""
        print(f"{points} kills{what}, {self.mid_file} in the middle of the file, "
              f"{len(self.failures)} failures")
        for f in self.failures:
            print(f)
        if self.mid_file < points // 2:
            print("too few kills landed in the middle of the file")
            return 1
        return 1 if self.failures else 0
