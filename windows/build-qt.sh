#!/usr/bin/env bash
# Builds, once, a static Qt for 64-bit Windows from Debian's own qtbase source package,
# with the mingw-w64 compilers, and prints its install prefix on the last line of output.
#
# The source package is the same version as the host's Qt tools (moc, rcc, uic), which
# the cross build runs (see tools/qt/source.sh). The result is cached in QT_CACHE (outside
# the work tree) and reused while the version and this recipe match.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cache=${QT_CACHE:-${HOME}/.cache/obscurion}
jobs=${QT_JOBS:-$(nproc)}
recipe=1 # raise when the configure options below change

source "$here/../tools/qt/source.sh"
prefix=$cache/qt-${upstream}-mingw
stamp="qtbase ${host_version} recipe ${recipe}"

qt_begin "$cache" "$prefix" "$stamp" qt-build

cp "$here/mingw-toolchain.cmake" "$cache/mingw-toolchain.cmake"
rm -rf "$prefix"

# Only what a Widgets program needs, linked statically with the runtime.
qt_build "$prefix" "$stamp" \
    -DCMAKE_TOOLCHAIN_FILE="$cache/mingw-toolchain.cmake" \
    -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_SHARED_LIBS=OFF \
    -DFEATURE_static_runtime=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF -DFEATURE_vulkan=OFF -DFEATURE_dbus=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_testlib=OFF -DFEATURE_xml=OFF -DFEATURE_concurrent=OFF \
    -DFEATURE_tabletevent=OFF \
    -DFEATURE_icu=OFF -DINPUT_openssl=no -DFEATURE_freetype=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_pcre2=OFF \
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF
