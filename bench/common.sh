# SPDX-License-Identifier: GPL-3.0-or-later
# What both benchmark scripts measure with; sourced after WORK is set. MET and MISSED count
# the verdicts.

have() { command -v "$1" >/dev/null 2>&1; }

# Seconds one command takes, its output discarded.
elapsed() {
    local t0 t1
    t0=$EPOCHREALTIME
    if ! "$@" >/dev/null 2>"$WORK/stderr"; then
        echo "bench: $* failed:" >&2
        cat "$WORK/stderr" >&2
        return 1
    fi
    t1=$EPOCHREALTIME
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.5f", b - a }'
}

# verdict VALUE OP GOAL: says whether the value meets its goal, and counts it.
verdict() {
    if awk -v v="$1" -v g="$3" -v op="$2" 'BEGIN { exit !((op == "<") ? v < g : v <= g) }'; then
        printf '(goal %s %s)  MET\n' "$2" "$3"
        MET=$((MET + 1))
    else
        printf '(goal %s %s)  MISSED\n' "$2" "$3"
        MISSED=$((MISSED + 1))
    fi
}
