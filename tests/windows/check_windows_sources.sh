#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows-only sources are built only on Windows. This compiles them here with the
# mingw-w64 C++ compiler, syntax only, against the host's Qt headers, so a slip in them shows
# up before a Windows build does. Exits 77 (skipped) without the compiler.
set -euo pipefail
SOURCE=$1
QT_INCLUDE=$2
CXX=${CXX_WINDOWS:-x86_64-w64-mingw32-g++-posix}
command -v "$CXX" >/dev/null 2>&1 || CXX=x86_64-w64-mingw32-g++
if ! command -v "$CXX" >/dev/null 2>&1; then
    echo "skipped: no mingw-w64 C++ compiler" >&2
    exit 77
fi

includes=()
for dir in "$QT_INCLUDE" "$QT_INCLUDE"/QtCore "$QT_INCLUDE"/QtGui "$QT_INCLUDE"/QtWidgets \
           "$QT_INCLUDE"/QtSvg "$SOURCE"/engine "$SOURCE"/filetools "$SOURCE"/cli "$SOURCE"/ui \
           "$SOURCE"/resources "$SOURCE"/selfdecrypt "$SOURCE"/jobs; do
    includes+=(-I "$dir")
done

failed=0
checked=0
while IFS= read -r file; do
    checked=$((checked + 1))
    if ! "$CXX" -std=c++20 -fsyntax-only "${includes[@]}" "$file"; then
        echo "FAIL: $file" >&2
        failed=$((failed + 1))
    fi
done < <(find "$SOURCE"/engine "$SOURCE"/jobs "$SOURCE"/cli "$SOURCE"/ui -name '*_win.cpp' | sort)
echo "$((checked - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
