#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""SIGKILL at random points of an in-place encryption, on a disk made slow by delaying the
program's flushes (strace's fault injection): after `encrypt` again every file equals the
fully encrypted one byte for byte, and after `recover --undo` exactly the original.

    kill_test.py CLI [--points N] [--megabytes M]
Skips (exit 77) where strace is missing or cannot trace.
"""
import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from killed_run import Tally, wait_group_gone  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("--points", type=int, default=50)
    parser.add_argument("--megabytes", type=int, default=256)
    args = parser.parse_args()
    strace = shutil.which("strace")
    if not strace:
        print("SKIP: strace is not installed")
        return 77
    work = tempfile.mkdtemp(prefix="kill-")
    state = os.path.join(work, "state")
    env = dict(os.environ, XDG_STATE_HOME=state)
    runs = os.path.join(state, "obscurion", "runs")
    try:
        pw = os.path.join(work, "pw")
        with open(pw, "wb") as f:
            f.write(b"Lanterns")
        orig = os.path.join(work, "orig")
        rng = random.Random(20261224)
        with open(orig, "wb") as f:
            block = bytes(rng.getrandbits(8) for _ in range(1 << 16))
            for i in range(args.megabytes * 16):
                f.write(block[i % 7:] + block[: i % 7])
        target = os.path.join(work, "file")
        shutil.copyfile(orig, target)
        encrypt = [args.cli, "encrypt", "--password-file", pw, target]
        subprocess.run(encrypt, env=env, check=True)
        cipher = os.path.join(work, "cipher")
        shutil.copyfile(target, cipher)

        # Each flush takes 25 ms, as on a slow stick; the work between stays as fast as it is.
        slowed = [strace, "-f", "-qq", "-o", "/dev/null",
                  "-e", "inject=fdatasync,fsync:delay_enter=25000"] + encrypt
        shutil.copyfile(orig, target)
        started = time.monotonic()
        if subprocess.run(slowed, env=env).returncode != 0:
            print("SKIP: strace cannot trace here")
            return 77
        duration = time.monotonic() - started
        tally = Tally()
        for point in range(args.points):
            shutil.copyfile(orig, target)
            child = subprocess.Popen(slowed, env=env, start_new_session=True)
            time.sleep(duration * rng.uniform(0.05, 0.95))
            os.killpg(child.pid, signal.SIGKILL)
            child.wait()
            wait_group_gone(child.pid)
            tally.judge(point, args.cli, pw, target, orig, cipher, runs, env, work)
        return tally.report('', args.points)
    finally:
        shutil.rmtree(work, ignore_errors=True)



if __name__ == "__main__":
    sys.exit(main())
