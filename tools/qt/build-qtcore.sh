#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds, once, a static Qt Core for this machine from Debian's own qtbase source package and
# prints its install prefix on the last line of output. obscurion-cli links it: a command
# that encrypts a file of a megabyte runs for about ten milliseconds, and loading the shared
# Qt Core with ICU, GLib and the rest took three of them. Only Core is built, without ICU,
# GLib, zstd or D-Bus (Qt's own locale data takes ICU's place); zlib and PCRE2 stay the
# system's shared ones, which Debian wants no copy of, and libb2 and double-conversion are
# Qt's bundled copies. The result is cached in QT_CACHE (outside the work tree) and reused
# while the version and this recipe match.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cache=${QT_CACHE:-${HOME}/.cache/obscurion}
jobs=${QT_JOBS:-$(nproc)}
recipe=2 # raise when the configure options below change

source "$here/source.sh"
prefix=$cache/qt-${upstream}-core-static
stamp="qtbase ${host_version} core recipe ${recipe}"

qt_begin "$cache" "$prefix" "$stamp" qtcore-build
rm -rf "$prefix"

qt_build "$prefix" "$stamp" \
    -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_SHARED_LIBS=OFF \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_gui=OFF -DFEATURE_widgets=OFF -DFEATURE_dbus=OFF -DFEATURE_sql=OFF \
    -DFEATURE_network=OFF -DFEATURE_printsupport=OFF -DFEATURE_testlib=OFF -DFEATURE_xml=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_icu=OFF -DFEATURE_glib=OFF -DFEATURE_zstd=OFF \
    -DFEATURE_journald=OFF -DFEATURE_openssl=OFF -DINPUT_openssl=no \
    -DFEATURE_system_zlib=ON -DFEATURE_system_pcre2=ON -DFEATURE_system_libb2=OFF \
    -DFEATURE_system_doubleconversion=OFF
