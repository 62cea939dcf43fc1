#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs one test with TMPDIR set to a folder of its own and removes that folder afterwards,
# whatever the outcome, so a test that fails, crashes or aborts leaves nothing behind.
#   run_in_temp.sh PROGRAM [ARGUMENT...]
#   run_in_temp.sh --remove FOLDER      removes a folder the tests used, as below
remove() {
    # A test that failed while it held a file immutable leaves it so.
    rm -rf "$1" 2>/dev/null || { chattr -R -i "$1" >/dev/null 2>&1; rm -rf "$1"; }
}
if [ "$1" = --remove ]; then
    remove "$2"
    exit
fi
dir=$(mktemp -d "${TMPDIR:-/tmp}/test.XXXXXX") || exit 1
trap 'remove "$dir"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# Journals of in-place runs go to a state folder of the test's own, never the user's.
mkdir -p "$dir/state"
TMPDIR=$dir XDG_STATE_HOME=$dir/state LOCALAPPDATA=$dir/state "$@"
