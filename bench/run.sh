#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times obscurion-cli against the system's own tools on the same files in one run and prints
# every figure as a ratio against its peer, with the goal and whether it is met.
#   bash bench/run.sh BUILD_DIR        (BENCH_DIR picks the folder for the big files)
set -euo pipefail
export LC_ALL=C

BUILD=$(cd "${1:-build}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
CLI=$BUILD/cli/obscurion-cli
STRENGTH=$BUILD/bench/bench_passtrength
WINDOW=$BUILD/bench/bench_windowjob
for program in "$CLI" "$STRENGTH" "$WINDOW"; do
    [[ -x $program ]] || { echo "bench: $program is missing; build first" >&2; exit 2; }
done

WORK=$(mktemp -d "${BENCH_DIR:-/var/tmp}/obscurion-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
source "$(dirname "$0")/common.sh"
# The journals of the runs measured stay in the bench's folder, never the user's.
export XDG_STATE_HOME=$WORK/state
trap 'exit 130' INT TERM
if [[ $(stat -f -c %T "$WORK") == tmpfs ]]; then
    echo "bench: warning: $WORK is in memory (tmpfs); the flush figures mean little there" >&2
fi

F=$WORK/file        # the 1 GiB file, kept in the page cache
G=$WORK/copy        # what the peers write
S=$WORK/victim      # a fresh copy of F for each shred
PW=$WORK/password
KEY=000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f
IV=f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff
printf 'Lanterns\n' >"$PW"


# Pseudo-random contents; the cipher of openssl makes them fast when it is there.
fill() { # fill FILE MiB
    if have openssl; then
        head -c "$(($2 << 20))" /dev/zero | openssl enc -aes-128-ctr -K "${KEY:0:32}" -iv "$IV" >"$1"
    else
        head -c "$(($2 << 20))" /dev/urandom >"$1"
    fi
}


# race PREPARE OURS PEER: runs the two commands (functions) by turns, three times each, so a
# passing load on the machine hits both alike, and prints the best time of each.
# PREPARE runs untimed before every run. race_by MEASURE ... takes our time as MEASURE OURS
# prints it instead of timing OURS from outside.
race_by() {
    local measure=$1 prepare=$2 ours=$3 peer=$4 best_ours="" best_peer="" t
    for _ in 1 2 3; do
        "$prepare"
        t=$("$measure" "$ours")
        best_ours=$(awk -v t="$t" -v b="$best_ours" 'BEGIN { print (b == "" || t < b) ? t : b }')
        "$prepare"
        t=$(elapsed "$peer")
        best_peer=$(awk -v t="$t" -v b="$best_peer" 'BEGIN { print (b == "" || t < b) ? t : b }')
    done
    echo "$best_ours $best_peer"
}
race() { race_by elapsed "$@"; }

settle() { sync; }
fresh_output() { rm -f "$G" "$F.exe"; sync; }
fresh_victim() { rm -f "$S"; cp "$F" "$S"; sync; }

MET=0
MISSED=0

# ratio WHAT OURS PEER PEER_NAME OP GOAL
ratio() {
    local r
    r=$(awk -v a="$2" -v b="$3" 'BEGIN { printf "%.2f", a / b }')
    printf '%-24s %7.3f s vs %7.3f s %-26s ratio %5s  ' "$1" "$2" "$3" "($4)" "$r"
    verdict "$r" "$5" "$6"
}

skip() { printf '%-24s skipped: %s\n' "$1" "$2"; }

echo "Obscurion benchmarks: 1 GiB in the page cache, best of 3 runs each, in $WORK"
fill "$F" 1024
cat "$F" >/dev/null
sync

our_encrypt() { "$CLI" encrypt --password-file "$PW" "$F"; }
our_checksum() { "$CLI" checksum "$F"; }
our_shred() { "$CLI" shred --yes "$S"; }
our_sfx() { "$CLI" sfx --password-file "$PW" "$F"; }
# Encrypt is durable (its bytes on the disk when it says done): its peers flush too.
dd_in_place() { dd if="$F" of="$F" bs=1M conv=notrunc,fsync status=none; }
openssl_ctr() { openssl enc -aes-256-ctr -K "$KEY" -iv "$IV" -in "$F" -out "$G" && sync "$G"; }
cat_file() { cat "$F"; }
xxhsum_file() { xxhsum -H3 "$F"; }
gnu_shred() { shred -n 1 -u "$S"; }
cp_file() { cp "$F" "$G"; }
cp_sync() { cp "$F" "$G" && sync "$G"; }

# Encrypt in place (each run toggles the file; its length and cost stay the same).
read -r ours peer <<<"$(race settle our_encrypt dd_in_place)"
ratio "encrypt" "$ours" "$peer" "dd conv=notrunc,fsync" "<=" 1.2
if have openssl; then
    read -r ours peer <<<"$(race fresh_output our_encrypt openssl_ctr)"
    ratio "encrypt" "$ours" "$peer" "openssl aes-256-ctr, then sync" "<=" 0.6
else
    skip "encrypt vs openssl" "openssl is not installed"
fi
rm -f "$G"

# Checksum.
read -r ours peer <<<"$(race settle our_checksum cat_file)"
ratio "checksum" "$ours" "$peer" "cat" "<=" 1.05
if have xxhsum; then
    read -r ours peer <<<"$(race settle our_checksum xxhsum_file)"
    ratio "checksum" "$ours" "$peer" "xxhsum -H3" "<=" 0.9
else
    skip "checksum vs xxhsum" "xxhsum is not installed"
fi

# Shred, flush included, each on a fresh copy in the page cache.
read -r ours peer <<<"$(race fresh_victim our_shred gnu_shred)"
ratio "shred" "$ours" "$peer" "shred -n 1 -u" "<=" 0.8
rm -f "$S"

# Build an archive. It is flushed to the disk before it replaces an earlier one, which cp
# does not do; the second line shows the cost of that flush.
read -r ours peer <<<"$(race fresh_output our_sfx cp_file)"
ratio "sfx (build an archive)" "$ours" "$peer" "cp" "<=" 1.5
read -r ours peer <<<"$(race fresh_output our_sfx cp_sync)"
printf '%-24s %7.3f s vs %7.3f s %-26s ratio %5s  (for reference, no goal)\n' "sfx" "$ours" \
    "$peer" "(cp, then sync the copy)" "$(awk -v a="$ours" -v b="$peer" 'BEGIN { printf "%.2f", a / b }')"
rm -f "$G" "$F.exe"

# Jobs from the window: the same work clicked in the main window (offscreen, scripted
# answers, the recording platform, the real clock), against the command line on the same
# file. The window's time runs from the click to the job's end; the command line's from
# its start to its exit. Separate runs watch the window thread, three each, and report the
# longest it went without handling an event.
window_job() { # window_job MODE FILE [--watch] [--stop-after MS]: prints the whole line
    if ! "$WINDOW" "$@" 2>"$WORK/stderr"; then
        echo "bench: bench_windowjob $* failed:" >&2
        cat "$WORK/stderr" >&2
        return 1
    fi
}
window_seconds() { # window_seconds MODE FILE
    local line seconds
    line=$(window_job "$@")
    read -r _ seconds _ <<<"$line"
    echo "$seconds"
}
# race_window PREPARE MODE FILE PEER: as race, the window's job against PEER.
window_measure() { window_seconds "$WINDOW_MODE" "$WINDOW_FILE"; }
race_window() {
    WINDOW_MODE=$2 WINDOW_FILE=$3
    race_by window_measure "$1" - "$4"
}
# wait_row WHAT PREPARE MODE FILE [--stop-after MS]: the longest wait of three watched runs.
# With a STOP, a run only counts when the file is as it was afterwards (the STOP came in time
# and the undo ran).
wait_row() {
    local what=$1 prepare=$2 longest="" line gap before runs=0
    shift 2
    for _ in 1 2 3; do
        "$prepare"
        [[ $* == *--stop-after* ]] && before=$("$CLI" checksum "$2")
        line=$(window_job "$@" --watch)
        if [[ $* == *--stop-after* && $("$CLI" checksum "$2") != "$before" ]]; then
            continue
        fi
        read -r _ _ _ gap _ <<<"$line"
        longest=$(awk -v t="$gap" -v b="$longest" 'BEGIN { print (b == "" || t > b) ? t : b }')
        runs=$((runs + 1))
    done
    if ((runs == 0)); then
        skip "$what" "every job ended before STOP reached it"
        return
    fi
    printf "%-24s %7.1f ms longest wait of the window thread (%s runs) %9s" "$what" "$longest" \
        "$runs" ""
    verdict "$longest" "<=" 100
}

read -r ours peer <<<"$(race_window settle encrypt "$F" our_encrypt)"
ratio "window encrypt" "$ours" "$peer" "obscurion-cli encrypt" "<=" 1.1
wait_row "window wait, encrypt" settle encrypt "$F"
wait_row "window wait, STOP 60%" settle encrypt "$F" --stop-after \
    "$(awk -v t="$ours" 'BEGIN { printf "%d", t * 600 }')"

read -r ours peer <<<"$(race_window fresh_output sfx "$F" our_sfx)"
ratio "window sfx" "$ours" "$peer" "obscurion-cli sfx" "<=" 1.1
rm -f "$F.exe"

read -r ours peer <<<"$(race_window settle checksum "$F" our_checksum)"
ratio "window checksum" "$ours" "$peer" "obscurion-cli checksum" "<=" 1.1

read -r ours peer <<<"$(race_window fresh_victim shred "$S" our_shred)"
ratio "window shred" "$ours" "$peer" "obscurion-cli shred" "<=" 1.1
wait_row "window wait, shred" fresh_victim shred "$S"
rm -f "$S"

# Peak memory on a 4 GiB file, then on many files of changing sizes in one command (memory
# taken per file has to be given back, whatever the number of files).
rm -f "$F"
BIG=$WORK/big
truncate -s 4G "$BIG"
peak() { # peak WHAT ON COMMAND...
    local report=$WORK/time.txt kib mib
    /usr/bin/time -v -o "$report" "${@:3}" >/dev/null
    kib=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$report")
    mib=$(awk -v k="$kib" 'BEGIN { printf "%.1f", k / 1024 }')
    printf '%-24s %7s MiB peak resident on %-21s' "$1" "$mib" "$2"
    verdict "$mib" "<" 64
}
MANY=$WORK/many
if [[ -x /usr/bin/time ]]; then
    peak "encrypt memory" "4 GiB" "$CLI" encrypt --password-file "$PW" "$BIG"
    peak "checksum memory" "4 GiB" "$CLI" checksum "$BIG"
    peak "shred memory" "4 GiB" "$CLI" shred --yes "$BIG"
    rm -f "$BIG"
    mkdir "$MANY"
    fill "$MANY/all" 1800
    for i in $(seq 1 200); do # 200 files of 12 KiB to 24 MB, sizes in no order
        head -c $(((i * 7919 % 24) * 1000000 + i * 12345)) "$MANY/all" >"$MANY/f$i"
    done
    rm -f "$MANY/all"
    peak "encrypt memory" "200 files" "$CLI" encrypt --password-file "$PW" "$MANY"/f*
    peak "sfx memory" "200 files" "$CLI" sfx --password-file "$PW" "$MANY"/f*
    rm -f "$MANY"/*.exe
    peak "checksum memory" "200 files" "$CLI" checksum "$MANY"/f*
    peak "shred memory" "200 files" "$CLI" shred --yes "$MANY"/f*
    rm -rf "$MANY"
else
    skip "peak memory" "/usr/bin/time is not installed"
fi
# The same jobs from the window: the peak above the window's size before the click.
window_peak() { # window_peak WHAT MODE
    local line mib
    truncate -s 4G "$BIG"
    line=$(window_job "$2" "$BIG")
    read -r _ _ _ _ _ mib _ <<<"$line"
    printf '%-24s %7s MiB peak above idle on 4 GiB %16s' "$1" "$mib" ""
    verdict "$mib" "<" 64
}
window_peak "window encrypt memory" encrypt
window_peak "window checksum memory" checksum
window_peak "window shred memory" shred
rm -f "$BIG"

# Strengthening a 254-character password.
read -r _ runs _ best_ms _ median_ms _ <<<"$("$STRENGTH")"
printf '%-24s %7.3f ms median of %s runs (best %.3f ms) %9s' "strengthen 254 chars" \
    "$median_ms" "$runs" "$best_ms" ""
verdict "$median_ms" "<" 10

for wine_bench in wine_unpack.sh wine_encrypt.sh; do
    [[ -f $HERE/$wine_bench ]] || continue
    line=$(bash "$HERE/$wine_bench" "$BUILD")
    echo "$line"
    case $line in
    *MET) MET=$((MET + 1)) ;;
    *MISSED) MISSED=$((MISSED + 1)) ;;
    esac
done

# Files of every size, a folder of many small files, the window on such a folder.
# (Through a file of its own: tee to /dev/stderr would reopen, and so empty, a log file
# that standard error goes to.)
bash "$HERE/sizes.sh" "$BUILD" | tee "$WORK/sizes.out"
sizes=$(tail -n 1 "$WORK/sizes.out")
read -r sizes_met _ sizes_missed _ <<<"$sizes"
MET=$((MET + sizes_met))
MISSED=$((MISSED + sizes_missed))

echo "$MET met, $MISSED missed"
