#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times the self-decryptor unpacking a 256 MiB archive under wine, driven through its dialogs,
# against obscurion-cli unpack on the same archive.
#   bash bench/wine_unpack.sh BUILD_DIR
# The self-decryptor's time is its working time: from the OK of "Ready to start" until the
# output-name prompt appears (own file, key, keystream table), plus from the OK of that
# prompt until "Bye Bye!!!" appears (decrypting and writing). Best of 3 runs for each.
set -euo pipefail
export LC_ALL=C

BUILD=$(cd "${1:-build}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
MAKER=$BUILD/tests/selfdecrypt/stub_make_archive
CLI=$BUILD/cli/obscurion-cli
PYTHON=/usr/bin/python3
[[ -x $PYTHON ]] || PYTHON=$(command -v python3)
[[ -x $MAKER ]] || { echo "wine_unpack: $MAKER is missing; build first" >&2; exit 2; }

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
sfx=$("$PYTHON" - "$HERE/../tests/selfdecrypt" "$ARCHIVE" <<'PY'
import os, sys, time
from pathlib import Path
sys.path.insert(0, sys.argv[1])
import winedrive

winedrive.install_signal_cleanup()
archive = Path(sys.argv[2])
output = archive.parent / "payload.bin"
try:
    session = winedrive.WineSession()
except winedrive.Missing as missing:
    print(f"missing ({missing})")
    sys.exit(0)
with session:
    best = None
    for _ in range(3):
        output.unlink(missing_ok=True)
        os.sync()
        process = session.run(archive, archive.parent)
        try:
            session.answer("Obscurion", process=process)
            session.answer("Obscurion SelfDecryptor", process=process)
            window = session.wait_window("Ready to start", process=process)
            session.focus(window)
            t0 = time.monotonic()
            session.press("Return")
            window = session.wait_window("Filename", timeout=600, process=process)
            t1 = time.monotonic()
            session.focus(window)
            t2 = time.monotonic()
            session.press("Return")
            window = session.wait_window("Bye Bye!!!", timeout=600, process=process)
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
        took = (t1 - t0) + (t3 - t2)
        best = took if best is None or took < best else best
    output.unlink(missing_ok=True)
    print(f"{best:.3f}")
PY
) || status=$?
[[ $status -eq 0 ]] || { echo "wine_unpack: driving the self-decryptor failed" >&2; exit 1; }

if [[ $sfx == missing* ]]; then
    echo "sfx unpack under wine: skipped, $sfx"
    exit 0
fi

if [[ ! -x $CLI ]]; then
    echo "sfx unpack under wine: $sfx s; obscurion-cli unpack: missing ($CLI is not built)"
    exit 0
fi

OUT=$WORK/cli-output.bin
cli=""
for _ in 1 2 3; do
    rm -f "$OUT"
    sync
    t0=$EPOCHREALTIME
    "$CLI" unpack --password-file "$PW" "$ARCHIVE" -o "$OUT" >/dev/null
    t1=$EPOCHREALTIME
    t=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
    if [[ -z $cli ]] || awk -v t="$t" -v b="$cli" 'BEGIN { exit !(t < b) }'; then
        cli=$t
    fi
done
rm -f "$OUT"

ratio=$(awk -v a="$sfx" -v b="$cli" 'BEGIN { printf "%.2f", a / b }')
echo "sfx unpack under wine: $sfx s; obscurion-cli unpack: $cli s; ratio $ratio (goal <= 2)"
