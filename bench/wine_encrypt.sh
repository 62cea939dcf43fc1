#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times the Windows build of obscurion-cli encrypting a 1 GiB file in place under wine
# against the Linux build on the same file, and prints one line in the form of
# bench/run.sh: both times, their ratio, the goal and MET or MISSED.
#   bash bench/wine_encrypt.sh BUILD_DIR [WINDOWS_DIR]
# WINDOWS_DIR (default: build-windows beside BUILD_DIR) holds obscurion-cli.exe from
# `make windows`. Each run toggles the file, so every run does the same work; the two
# builds run by turns, three times each, and the best time of each counts. A wine server
# is kept running for the timed runs, as it is on a desktop, so each run pays the start of
# one Windows process and not the start of wine.
set -euo pipefail
export LC_ALL=C

BUILD=$(cd "${1:-build}" && pwd)
WINDOWS=${2:-$BUILD/../build-windows}
HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=wine_row.sh
source "$HERE/wine_row.sh"
CLI=$BUILD/cli/obscurion-cli
EXE=$WINDOWS/obscurion-cli.exe
PYTHON=/usr/bin/python3
[[ -x $PYTHON ]] || PYTHON=$(command -v python3)

LABEL="encrypt under wine"
GOAL=1.5
for program in "$CLI" "$EXE"; do
    if [[ ! -f $program ]]; then
        printf '%-24s skipped: %s is not built (make windows)\n' "$LABEL" "$program"
        exit 0
    fi
done
EXE=$(cd "$(dirname "$EXE")" && pwd)/$(basename "$EXE")

WORK=$(mktemp -d "${BENCH_DIR:-/var/tmp}/obscurion-wine-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
trap 'exit 130' INT TERM

PW=$WORK/password
printf 'Lanterns\n' >"$PW"
FILE=$WORK/file
head -c $((1 << 30)) /dev/urandom >"$FILE"
cat "$FILE" >/dev/null

status=0
times=$("$PYTHON" - "$HERE/../tests/selfdecrypt" "$EXE" "$CLI" "$WORK" <<'PY'
import subprocess, sys, time
from pathlib import Path
sys.path.insert(0, sys.argv[1])
import winedrive

winedrive.install_signal_cleanup()
exe, cli, work = sys.argv[2], sys.argv[3], Path(sys.argv[4])
try:
    session = winedrive.WineSession()
except winedrive.Missing as missing:
    print(f"missing {missing}")
    sys.exit(0)


def timed(command, env=None):
    subprocess.run(["sync"], check=True)
    t0 = time.monotonic()
    subprocess.run(command, cwd=work, env=env, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return time.monotonic() - t0


with session:
    subprocess.run(["wineserver", "-p"], env=session.env, check=True)
    args = ["encrypt", "--password-file", "password", "file"]
    timed(["wine", exe, *args], session.env)  # warm: loads the program once
    timed(["wine", exe, *args], session.env)
    wine_best = linux_best = None
    for _ in range(3):
        took = timed(["wine", exe, *args], session.env)
        wine_best = took if wine_best is None else min(wine_best, took)
        took = timed([cli, *args])
        linux_best = took if linux_best is None else min(linux_best, took)
    print(f"{wine_best:.3f} {linux_best:.3f}")
PY
) || status=$?
[[ $status -eq 0 ]] || { echo "wine_encrypt: running obscurion-cli.exe failed" >&2; exit 1; }

wine_row "$LABEL" "$GOAL" "$times" "(obscurion-cli on Linux)"
