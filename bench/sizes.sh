#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The small end and the middle: files of 1 MiB to 512 MiB (4 GiB with BENCH_HUGE=1), a folder
# of 5,000 files of 4 KiB, and the peak memory on a folder of 100,000 files. Each row is a
# ratio against its peer in one run: the two run by turns (A B A B ...), files in the page
# cache, and the medians are compared, so a passing load on a shared machine hits both alike.
#   bash bench/sizes.sh BUILD_DIR        (BENCH_DIR picks the folder, BENCH_PAIRS the turns)
set -euo pipefail
export LC_ALL=C

BUILD=$(cd "${1:-build}" && pwd)
CLI=$BUILD/cli/obscurion-cli
WINDOW=$BUILD/bench/bench_windowjob
for program in "$CLI" "$WINDOW"; do
    [[ -x $program ]] || { echo "bench: $program is missing; build first" >&2; exit 2; }
done
PAIRS=${BENCH_PAIRS:-7}

WORK=$(mktemp -d "${BENCH_DIR:-/var/tmp}/obscurion-sizes.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
source "$(dirname "$0")/common.sh"
trap 'exit 130' INT TERM
PW=$WORK/password
printf 'Lanterns\n' >"$PW"
# The journals of in-place runs go to a state folder of the bench's own: none is left in the
# user's, and journals that others left there do not slow the figures.
export XDG_STATE_HOME=$WORK/state


fill() { # fill FILE KiB
    head -c "$(($2 << 10))" /dev/urandom >"$1"
}


median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# race PREPARE MEASURE OURS PEER: OURS and PEER by turns, PREPARE untimed before each run;
# MEASURE times OURS (elapsed, or a function that prints our seconds). Prints both medians.
race() {
    local prepare=$1 measure=$2 ours=$3 peer=$4 a="" b=""
    for _ in $(seq "$PAIRS"); do
        "$prepare"
        a+="$("$measure" "$ours")"$'\n'
        "$prepare"
        b+="$(elapsed "$peer")"$'\n'
    done
    echo "$(median <<<"${a%$'\n'}") $(median <<<"${b%$'\n'}")"
}

MET=0
MISSED=0
ratio() { # ratio WHAT OURS PEER PEER_NAME OP GOAL
    local r
    r=$(awk -v a="$2" -v b="$3" 'BEGIN { printf "%.2f", a / b }')
    printf '%-28s %8.1f ms vs %8.1f ms %-28s ratio %5s  ' "$1" "$(awk -v a="$2" 'BEGIN { print a * 1000 }')" \
        "$(awk -v a="$3" 'BEGIN { print a * 1000 }')" "($4)" "$r"
    verdict "$r" "$5" "$6"
}
skip() { printf '%-28s skipped: %s\n' "$1" "$2"; }

settle() { sync; }

echo "Obscurion benchmarks at every size: medians of $PAIRS turns each, in $WORK"
echo "machine load before: $(cut -d' ' -f1-3 /proc/loadavg)"

# Encrypt in place against the flushed in-place rewrite; each run toggles the file.
F=$WORK/file
encrypt_row() { # encrypt_row KiB NAME GOAL
    fill "$F" "$1"
    cat "$F" >/dev/null
    sync
    our_encrypt() { "$CLI" encrypt --password-file "$PW" "$F"; }
    dd_fsync() { dd if="$F" of="$F" bs=1M conv=notrunc,fsync status=none; }
    read -r ours peer <<<"$(race settle elapsed our_encrypt dd_fsync)"
    ratio "encrypt $2" "$ours" "$peer" "dd conv=notrunc,fsync" "<=" "$3"
}
encrypt_row 1024 "1 MiB" 2.5
encrypt_row $((16 << 10)) "16 MiB" 1.2
encrypt_row $((64 << 10)) "64 MiB" 1.2

# Checksum and archive of 64 MiB (the file from the row above).
our_checksum() { "$CLI" checksum "$F"; }
if have xxhsum; then
    xxhsum_file() { xxhsum -H3 "$F"; }
    read -r ours peer <<<"$(race settle elapsed our_checksum xxhsum_file)"
    ratio "checksum 64 MiB" "$ours" "$peer" "xxhsum -H3" "<=" 1.1
else
    skip "checksum 64 MiB" "xxhsum is not installed"
fi
fresh_copies() { rm -f "$F.exe" "$WORK/copy"; sync; }
our_sfx() { "$CLI" sfx --password-file "$PW" "$F"; }
cp_file() { cp "$F" "$WORK/copy"; }
read -r ours peer <<<"$(race fresh_copies elapsed our_sfx cp_file)"
ratio "sfx 64 MiB" "$ours" "$peer" "cp" "<=" 1.2
rm -f "$F.exe" "$WORK/copy"

PAIRS_BIG=$PAIRS
PAIRS=3
encrypt_row $((512 << 10)) "512 MiB" 1.1
if [[ ${BENCH_HUGE:-0} == 1 ]]; then
    encrypt_row $((4 << 20)) "4 GiB" 1.1
else
    skip "encrypt 4 GiB" "set BENCH_HUGE=1 (writes 4 GiB many times)"
fi
PAIRS=$PAIRS_BIG
rm -f "$F"

# A folder of 5,000 files of 4 KiB.
D=$WORK/folder
mkdir "$D"
fill "$WORK/all" $((5000 * 4))
split -a 4 -d -b 4096 "$WORK/all" "$D/f"
rm -f "$WORK/all"
cat "$D"/* >/dev/null
sync
if have xxhsum; then
    our_folder_checksum() { "$CLI" checksum -r "$D"; }
    xxhsum_folder() { xxhsum -H3 "$D"/*; }
    read -r ours peer <<<"$(race settle elapsed our_folder_checksum xxhsum_folder)"
    ratio "checksum 5,000 x 4 KiB" "$ours" "$peer" "xxhsum -H3" "<=" 1
else
    skip "checksum 5,000 x 4 KiB" "xxhsum is not installed"
fi
if have b2sum; then
    b2sum_folder() { b2sum "$D"/*; }
    read -r ours peer <<<"$(race settle elapsed our_folder_checksum b2sum_folder)"
    printf '%-28s %8.1f ms vs %8.1f ms %-28s ratio %5s  (for reference, no goal)\n' \
        "checksum 5,000 x 4 KiB" "$(awk -v a="$ours" 'BEGIN { print a * 1000 }')" \
        "$(awk -v a="$peer" 'BEGIN { print a * 1000 }')" "(b2sum)" \
        "$(awk -v a="$ours" -v b="$peer" 'BEGIN { printf "%.2f", a / b }')"
fi
our_folder_encrypt() { "$CLI" encrypt -r --password-file "$PW" "$D"; }
fresh_tree() { rm -rf "$WORK/tree"; sync; }
cp_tree_sync() { cp -r "$D" "$WORK/tree" && sync; }
read -r ours peer <<<"$(race fresh_tree elapsed our_folder_encrypt cp_tree_sync)"
ratio "encrypt 5,000 x 4 KiB" "$ours" "$peer" "cp -r, then sync" "<=" 1.5
fresh_archives() { rm -f "$D"/*.exe; rm -rf "$WORK/tree"; sync; }
our_folder_sfx() { "$CLI" sfx --password-file "$PW" "$D"/f*; }
cp_tree() { cp -r "$D" "$WORK/tree"; }
read -r ours peer <<<"$(race fresh_archives elapsed our_folder_sfx cp_tree)"
printf '%-28s %8.1f ms vs %8.1f ms %-28s ratio %5s  (for reference, no goal)\n' \
    "sfx 5,000 x 4 KiB" "$(awk -v a="$ours" 'BEGIN { print a * 1000 }')" \
    "$(awk -v a="$peer" 'BEGIN { print a * 1000 }')" "(cp -r)" \
    "$(awk -v a="$ours" -v b="$peer" 'BEGIN { printf "%.2f", a / b }')"
rm -f "$D"/*.exe
rm -rf "$WORK/tree"

# The window's jobs on that folder against the command line's: click to end against the
# whole process.
window_seconds() { # window_seconds MODE
    local line seconds
    if ! line=$("$WINDOW" "$1" "$D" 2>"$WORK/stderr"); then
        echo "bench: bench_windowjob $1 failed:" >&2
        cat "$WORK/stderr" >&2
        return 1
    fi
    read -r _ seconds _ <<<"$line"
    echo "$seconds"
}
window_encrypt() { window_seconds encrypt; }
window_checksum() { window_seconds checksum; }
read -r ours peer <<<"$(race settle window_encrypt - our_folder_encrypt)"
ratio "window encrypt of a folder" "$ours" "$peer" "obscurion-cli encrypt -r" "<=" 1.2
read -r ours peer <<<"$(race settle window_checksum - our_folder_checksum)"
ratio "window checksum of a folder" "$ours" "$peer" "obscurion-cli checksum -r" "<=" 1.2
rm -rf "$D"

# Peak memory on a folder of 100,000 files (in 100 folders, names of some length).
if [[ -x /usr/bin/time ]]; then
    M=$WORK/many
    for d in $(seq -w 0 99); do
        mkdir -p "$M/folder-$d"
        head -c 100000 /dev/zero | split -a 3 -d -b 100 - "$M/folder-$d/a-file-with-a-longer-name-"
    done
    peak() { # peak WHAT COMMAND...
        local report=$WORK/time.txt kib mib
        /usr/bin/time -v -o "$report" "${@:2}" >/dev/null 2>&1 || true
        kib=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$report")
        mib=$(awk -v k="$kib" 'BEGIN { printf "%.1f", k / 1024 }')
        printf '%-28s %8s MiB peak resident on 100,000 files %11s' "$1" "$mib" ""
        verdict "$mib" "<" 64
    }
    peak "checksum -r memory" "$CLI" checksum -r "$M"
    peak "encrypt -r memory" "$CLI" encrypt -r --password-file "$PW" "$M"
    # shred -r is left out: it flushes every file before deleting it, minutes for 100,000.
    rm -rf "$M"
else
    skip "peak memory, 100,000 files" "/usr/bin/time is not installed"
fi

echo "machine load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$MET met, $MISSED missed"
