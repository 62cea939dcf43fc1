#!/bin/bash
# Runs each fuzz target of a libFuzzer build for a bounded time, from the committed seeds and
# the inputs that once failed. New inputs go to a scratch folder, not into the tree; an input
# that fails is kept in BUILD/fuzz-artifacts and named here (add it to regressions/ once the
# fault is fixed). Usage: run.sh BUILD SECONDS_PER_TARGET
set -u
build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
artifacts=$build/fuzz-artifacts
mkdir -p "$artifacts"
status=0
for target in archivemarker unpackarchive; do
    scratch=$(mktemp -d)
    # An archive is read in blocks of 12,288 bytes and more: room for a small payload.
    "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=16384 -timeout=20 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/$target-" \
        "$scratch" "$here/corpus/$target" "$here/regressions/$target" \
        >"$artifacts/$target.log" 2>&1
    result=$?
    rm -rf "$scratch"
    tail -n 12 "$artifacts/$target.log" | grep -E '^(stat::number_of_executed_units|Done|==)' |
        sed "s/^/fuzz_$target: /"
    if [ "$result" -ne 0 ]; then
        echo "fuzz_$target failed; see $artifacts/$target.log:"
        grep -E 'ERROR|SUMMARY|Test unit written' "$artifacts/$target.log" | head -n 10
        status=1
    fi
done
exit $status
