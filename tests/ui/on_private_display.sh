#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command on an X display of its own (Xvfb), so that a test meets the key bindings of
# the X11 platform rather than those of the offscreen one. Without Xvfb it runs offscreen.
set -u
if ! command -v Xvfb >/dev/null 2>&1; then
    echo "on_private_display: Xvfb is missing, running offscreen" >&2
    QT_QPA_PLATFORM=offscreen exec "$@"
fi

dir=$(mktemp -d)
xvfb=
finish() {
    if [ -n "$xvfb" ]; then
        kill "$xvfb" 2>/dev/null
        wait "$xvfb" 2>/dev/null
    fi
    rm -rf "$dir"
}
trap finish EXIT
trap 'exit 130' INT TERM

mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
if ! read -r -t 30 number <"$dir/display" || [ -z "$number" ]; then
    echo "on_private_display: Xvfb did not start" >&2
    cat "$dir/xvfb.log" >&2
    exit 1
fi

DISPLAY=":$number" QT_QPA_PLATFORM=xcb "$@"
