# SPDX-License-Identifier: GPL-3.0-or-later
"""What a kill test checks once the program is dead: with a journal left, encrypt again must
give exactly the encrypted file and recover --undo exactly the original (both from the same
state); without one, the file must already be whole one way or the other."""
import os
import shutil
import subprocess


def same(a, b):
    return subprocess.run(["cmp", "-s", a, b]).returncode == 0


def check_killed_run(cli, password, target, orig, cipher, runs, env, scratch):
    """Returns (whether a journal was left, the failure or None)."""
    journals = os.listdir(runs) if os.path.isdir(runs) else []
    if not journals:
        # Killed before the first region or after the journal went.
        if not same(target, orig) and not same(target, cipher):
            return False, "no journal, and the file is mixed"
        return False, None
    saved = os.path.join(scratch, "saved")
    shutil.copyfile(target, saved)
    kept = {j: open(os.path.join(runs, j), "rb").read() for j in journals}
    done = subprocess.run([cli, "encrypt", "--password-file", password, target], env=env,
                          capture_output=True)
    if done.returncode != 0 or not same(target, cipher):
        return True, (f"encrypt again gave {done.returncode} "
                      f"{done.stderr.decode(errors='replace').strip()}")
    shutil.copyfile(saved, target)
    for name, data in kept.items():
        with open(os.path.join(runs, name), "wb") as f:
            f.write(data)
    undone = subprocess.run([cli, "recover", "--undo", "--password-file", password, target],
                            env=env, capture_output=True)
    if undone.returncode != 0 or not same(target, orig):
        return True, (f"recover --undo gave {undone.returncode} "
                      f"{undone.stderr.decode(errors='replace').strip()}")
    return True, None


def report(what, points, mid_file, failures):
    """Prints the tally of a kill test and gives its exit status: every kill must leave the
    file whole, and at least half of them must land in the middle of the file."""
    print(f"{points} kills{what}, {mid_file} in the middle of the file, {len(failures)} failures")
    for f in failures:
        print(f)
    if mid_file < points // 2:
        print("too few kills landed in the middle of the file")
        return 1
    return 1 if failures else 0
