#!/usr/bin/env bash
# Builds, once, a static Qt for 64-bit Windows from Debian's own qtbase source package,
# with the mingw-w64 compilers, and prints its install prefix on the last line of output.
#
# The source package is the same version as the host's Qt tools (moc, rcc, uic), which
# the cross build runs. It is fetched through a source list of its own, so the machine's
# apt configuration stays untouched. The result is cached in QT_CACHE (outside the work
# tree) and reused while the version and this recipe match.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cache=${QT_CACHE:-${HOME}/.cache/obscurion}
jobs=${QT_JOBS:-$(nproc)}
recipe=1 # raise when the configure options below change

host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
upstream=${host_version%%+*}
upstream=${upstream#*:}
prefix=$cache/qt-${upstream}-mingw
stamp="qtbase ${host_version} recipe ${recipe}"

mkdir -p "$cache"
exec 9>"$cache/.qt-build.lock"
flock 9

if [ -f "$prefix/.built" ] && [ "$(cat "$prefix/.built")" = "$stamp" ]; then
    echo "$prefix"
    exit 0
fi

work=$(mktemp -d "$cache/qt-build.XXXXXX")
[ -n "${QT_KEEP_WORK:-}" ] || trap 'rm -rf "$work"' EXIT

# Debian's source package, downloaded once through a private apt state: deb-src entries for
# the suites this machine already uses.
downloads=$cache/qtbase-${host_version}-source
if [ ! -f "$downloads/.complete" ]; then
    rm -rf "$downloads"
    apt_dir=$work/apt
    mkdir -p "$downloads" "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -e "$f" ] || continue
        grep -q '^URIs:.*debian' "$f" || continue
        sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt_dir/parts/$(basename "$f")"
    done
    if [ -f /etc/apt/sources.list ]; then
        sed -n 's/^deb \(.*debian.*\)/deb-src \1/p' /etc/apt/sources.list >"$apt_dir/parts/base.list"
    fi
    apt_opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/parts"
        -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o Debug::NoLocking=1)
    apt-get "${apt_opts[@]}" -q update >"$work/apt-update.log" 2>&1 || {
        cat "$work/apt-update.log" >&2
        exit 1
    }
    (cd "$downloads" && apt-get "${apt_opts[@]}" -q --download-only source \
        "qt6-base=${host_version}" >"$work/apt-source.log" 2>&1) || {
        cat "$work/apt-source.log" >&2
        exit 1
    }
    touch "$downloads/.complete"
fi
dsc=$(find "$downloads" -maxdepth 1 -name '*.dsc' | head -n 1)
src=$work/qtbase
dpkg-source -x "$dsc" "$src" >"$work/unpack.log" 2>&1 || { cat "$work/unpack.log" >&2; exit 1; }

cp "$here/mingw-toolchain.cmake" "$cache/mingw-toolchain.cmake"
rm -rf "$prefix"

# Only what a Widgets program needs, linked statically with the runtime.
cmake -S "$src" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$cache/mingw-toolchain.cmake" \
    -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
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
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF \
    >"$work/configure.log" 2>&1 || {
    tail -n 60 "$work/configure.log" >&2
    exit 1
}
cmake --build "$work/build" -j "$jobs" >"$work/build.log" 2>&1 || {
    grep -m 20 -B 2 -A 10 'error' "$work/build.log" >&2 || tail -n 60 "$work/build.log" >&2
    exit 1
}
cmake --install "$work/build" >"$work/install.log" 2>&1 || {
    tail -n 30 "$work/install.log" >&2
    exit 1
}
echo "$stamp" >"$prefix/.built"
echo "$prefix"
