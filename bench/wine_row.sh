# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the wine benchmarks: prints their one line in the form of bench/run.sh.
#   wine_row LABEL GOAL TIMES PEER_TEXT
# TIMES is "OURS PEER" in seconds, or "missing REASON" for a row that cannot run here.
wine_row() {
    local label=$1 goal=$2 times=$3 peer_text=$4 ours peer ratio verdict
    if [[ $times == missing* ]]; then
        printf '%-24s skipped: %s\n' "$label" "${times#missing }"
        return
    fi
    read -r ours peer <<<"$times"
    ratio=$(awk -v a="$ours" -v b="$peer" 'BEGIN { printf "%.2f", a / b }')
    if awk -v r="$ratio" -v g="$goal" 'BEGIN { exit !(r <= g) }'; then
        verdict=MET
    else
        verdict=MISSED
    fi
    printf '%-24s %7.3f s vs %7.3f s %-26s ratio %5s  (goal <= %s)  %s\n' "$label" "$ours" \
        "$peer" "$peer_text" "$ratio" "$goal" "$verdict"
}
