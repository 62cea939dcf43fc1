#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""SIGKILL at random points of the window's Encrypt job (the window's own classes on an
Xvfb display of the test's, with slowed writes): afterwards `obscurion-cli encrypt` gives
exactly the fully encrypted file, and `recover --undo` exactly the original.

    window_kill_test.py WINDOW_JOB CLI [--points N]
Skips (exit 77) where Xvfb is missing.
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
from killed_run import Tally  # noqa: E402



def start_display():
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    number = xvfb.stdout.readline().strip()
    if not number:
        xvfb.kill()
        raise RuntimeError("Xvfb did not start")
    return xvfb, ":" + number.decode()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("window_job")
    parser.add_argument("cli")
    parser.add_argument("--points", type=int, default=10)
    args = parser.parse_args()
    if not shutil.which("Xvfb"):
        print("SKIP: Xvfb is missing")
        return 77
    work = tempfile.mkdtemp(prefix="window-kill-")
    state = os.path.join(work, "state")
    runs = os.path.join(state, "obscurion", "runs")
    env = dict(os.environ, XDG_STATE_HOME=state, XDG_CONFIG_HOME=os.path.join(work, "config"),
               QT_QPA_PLATFORM="xcb")
    xvfb, display = start_display()
    env["DISPLAY"] = display
    rng = random.Random(1224)
    try:
        pw = os.path.join(work, "pw")
        with open(pw, "wb") as f:
            f.write(b"Lanterns")
        orig = os.path.join(work, "orig")
        with open(orig, "wb") as f:
            f.write(rng.randbytes(48 << 20))
        target = os.path.join(work, "file")
        cipher = os.path.join(work, "cipher")
        shutil.copyfile(orig, cipher)
        subprocess.run([args.cli, "encrypt", "--password-file", pw, cipher], env=env, check=True)
        tally = Tally()
        for point in range(args.points):
            shutil.copyfile(orig, target)
            job = subprocess.Popen([args.window_job, target], env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL)
            line = job.stdout.readline().strip()
            if line != b"working":
                job.kill()
                job.wait()
                tally.fail(point, f"the job did not start ({line!r})")
                continue
            time.sleep(rng.uniform(0.0, 0.8))
            job.send_signal(signal.SIGKILL)
            job.wait()
            tally.judge(point, args.cli, pw, target, orig, cipher, runs, env, work)
        return tally.report(" of the window's job", args.points)
    finally:
        xvfb.kill()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
