#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times the self-decryptor unpacking a 256 MiB archive under wine, driven through its dialogs,
# against obscurion-cli unpack on the same archive, and prints one line in the form of
# bench/run.sh: both times, their ratio, the goal and MET or MISSED.
#   bash bench/wine_unpack.sh BUILD_DIR
# The self-decryptor's time is its working time: from the OK of "Ready to start" until the
# output-name prompt appears (own file, key, keystream table), plus from the OK of that
# prompt until "Bye Bye!!!" appears (decrypting and writing). The two programs run by turns,
# three times each, and the best time of each counts.
set -euo pipefail
export LC_ALL=C

BUILD=$(cd "${1:-build}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=wine_row.sh
source "$HERE/wine_row.sh"
MAKER=$BUILD/tests/selfdecrypt/stub_make_archive
CLI=$BUILD/cli/obscurion-cli
PYTHON=/usr/bin/python3
[[ -x $PYTHON ]] || PYTHON=$(command -v python3)
[[ -x $MAKER ]] || { echo "wine_unpack: $MAKER is missing; build first" >&2; exit 2; }

LABEL="sfx unpack under wine"
GOAL=2
if [[ ! -x $CLI ]]; then
    printf '%-24s skipped: %s is not built\n' "$LABEL" "$CLI"
    exit 0
fi

WORK=$(mktemp -d "${BENCH_DIR:-/var/tmp}/obscurion-wine-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
trap 'exit 130' INT TERM

PW=$WORK/password
printf 'Lanterns\n' >"$PW"
SOURCE=$WORK/payload.bin
head -c $((256 << 20)) /dev/urandom >"$SOURCE"
"$MAKER" "$SOURCE" "$PW"
ARCHIVE=$SOURCE.exe
rm -f "$SOURCE"
cat "$ARCHIVE" >/dev/null

status=0
times=$("$PYTHON" - "$HERE/../tests/selfdecrypt" "$ARCHIVE" "$CLI" "$PW" <<'PY'
import os, subprocess, sys, time
from pathlib import Path
sys.path.insert(0, sys.argv[1])
import winedrive

# Finer than the tests' polling, so a window is seen within a few milliseconds of showing.
POLL = 0.002

winedrive.install_signal_cleanup()
archive = Path(sys.argv[2])
cli, password = sys.argv[3], sys.argv[4]
output = archive.parent / "payload.bin"
cli_output = archive.parent / "cli-output.bin"
try:
    session = winedrive.WineSession()
except winedrive.Missing as missing:
    print(f"missing {missing}")
    sys.exit(0)


def unpack_under_wine():
    output.unlink(missing_ok=True)
    os.sync()
    process = session.run(archive, archive.parent)
    try:
        session.answer("Obscurion", process=process)
        session.answer("Obscurion SelfDecryptor", process=process)
        window = session.wait_window("Ready to start", process=process, poll=POLL)
        session.focus(window)
        t0 = time.monotonic()
        session.press("Return")
        window = session.wait_window("Filename", timeout=600, process=process, poll=POLL)
        t1 = time.monotonic()
        session.focus(window)
        t2 = time.monotonic()
        session.press("Return")
        window = session.wait_window("Bye Bye!!!", timeout=600, process=process, poll=POLL)
        t3 = time.monotonic()
        session.focus(window)
        session.press("Return")
        session.finish(process)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    if output.stat().st_size != archive.stat().st_size - 12288:
        sys.exit("wine_unpack: the self-decryptor wrote a file of the wrong length")
    output.unlink()
    return (t1 - t0) + (t3 - t2)


def unpack_with_cli():
    cli_output.unlink(missing_ok=True)
    os.sync()
    t0 = time.monotonic()
    subprocess.run([cli, "unpack", "--password-file", password, str(archive), "-o",
                    str(cli_output)], check=True, stdout=subprocess.DEVNULL)
    took = time.monotonic() - t0
    cli_output.unlink()
    return took


with session:
    sfx = cli_best = None
    for _ in range(3):
        took = unpack_under_wine()
        sfx = took if sfx is None else min(sfx, took)
        took = unpack_with_cli()
        cli_best = took if cli_best is None else min(cli_best, took)
    print(f"{sfx:.3f} {cli_best:.3f}")
PY
) || status=$?
[[ $status -eq 0 ]] || { echo "wine_unpack: driving the self-decryptor failed" >&2; exit 1; }

wine_row "$LABEL" "$GOAL" "$times" "(obscurion-cli unpack)"
