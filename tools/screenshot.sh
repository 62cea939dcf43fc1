#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes a picture of the main window on a private X server.
#
#   tools/screenshot.sh BUILD_DIR OUT.png [PROGRAM [ARGS...]]
#
# PROGRAM defaults to BUILD_DIR/app/obscurion. The program runs with a temporary HOME and
# XDG_CONFIG_HOME, so it never reads or writes the real settings. QT_SCALE_FACTOR and
# similar variables pass through (QT_SCALE_FACTOR=2 for a high-dpi picture).
set -euo pipefail

if [[ $# -lt 2 ]]; then
    echo "usage: $0 BUILD_DIR OUT.png [PROGRAM [ARGS...]]" >&2
    exit 2
fi
build=$1
out=$2
shift 2
if [[ $# -gt 0 ]]; then
    program=("$@")
else
    program=("$build/app/obscurion")
fi
settle=${SCREENSHOT_SETTLE:-2}

work=$(mktemp -d)
xvfb_pid=
app_pid=

stop() {
    local pid
    for pid in $app_pid $xvfb_pid; do
        if kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null || true
            for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
            kill -9 "$pid" 2>/dev/null || true
        fi
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap stop EXIT

# Xvfb picks a free display itself and writes its number to the descriptor.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [[ -s $work/display ]] && break
    sleep 0.1
done
if [[ ! -s $work/display ]]; then
    echo "Xvfb did not start" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi
display=:$(head -n1 "$work/display")

mkdir -p "$work/home" "$work/config" "$work/data" "$work/runtime"
chmod 700 "$work/runtime"
env DISPLAY="$display" HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
    XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb \
    "${program[@]}" >"$work/app.log" 2>&1 &
app_pid=$!

window=
for _ in $(seq 100); do
    window=$(DISPLAY=$display xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null |
        head -n1 || true)
    [[ -n $window ]] && break
    if ! kill -0 "$app_pid" 2>/dev/null; then
        echo "the program ended before it showed a window" >&2
        cat "$work/app.log" >&2
        exit 1
    fi
    sleep 0.1
done
if [[ -z $window ]]; then
    echo "no window appeared" >&2
    cat "$work/app.log" >&2
    exit 1
fi

# Let the fade-in and the first paint finish.
sleep "$settle"
DISPLAY=$display import -window "$window" "$out"
echo "$out"
