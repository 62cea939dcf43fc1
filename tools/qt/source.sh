# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the scripts that build a static Qt: fetches, once, Debian's own qtbase source
# package (the same version as this machine's Qt tools) through a private apt state, with
# deb-src entries for the suites the machine already uses, so its apt configuration stays
# untouched. Then unpacks it.
#   qt_source CACHE WORK: unpacks the source into WORK/qtbase.
#   qt_begin CACHE PREFIX STAMP NAME: takes the build's lock (NAME names it and the work
#   folder); prints PREFIX and exits when a build with STAMP is there already; otherwise
#   makes the work folder `work` (removed at exit unless QT_KEEP_WORK is set) and unpacks the
#   source into `src`.
#   qt_build PREFIX STAMP CMAKE_ARGS...: configures `src` with those arguments in the work
#   folder, builds with `jobs` jobs, installs into PREFIX, marks it with STAMP and prints it.
# Sets host_version (the Debian version of qt6-base-dev-tools) and upstream (Qt's own).

host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
upstream=${host_version%%+*}
upstream=${upstream#*:}

qt_source() {
    local cache=$1 work=$2
    local downloads=$cache/qtbase-${host_version}-source
    # One download at a time, whichever build asks (the lock ends with the calling script).
    exec 8>"$cache/.qt-source.lock"
    flock 8
    if [ ! -f "$downloads/.complete" ]; then
        rm -rf "$downloads"
        local apt_dir=$work/apt
        mkdir -p "$downloads" "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
        local f
        for f in /etc/apt/sources.list.d/*.sources; do
            [ -e "$f" ] || continue
            grep -q '^URIs:.*debian' "$f" || continue
            sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt_dir/parts/$(basename "$f")"
        done
        if [ -f /etc/apt/sources.list ]; then
            sed -n 's/^deb \(.*debian.*\)/deb-src \1/p' /etc/apt/sources.list >"$apt_dir/parts/base.list"
        fi
        local apt_opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/parts"
            -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o Debug::NoLocking=1)
        apt-get "${apt_opts[@]}" -q update >"$work/apt-update.log" 2>&1 || {
            cat "$work/apt-update.log" >&2
            return 1
        }
        (cd "$downloads" && apt-get "${apt_opts[@]}" -q --download-only source \
            "qt6-base=${host_version}" >"$work/apt-source.log" 2>&1) || {
            cat "$work/apt-source.log" >&2
            return 1
        }
        touch "$downloads/.complete"
    fi
    local dsc
    dsc=$(find "$downloads" -maxdepth 1 -name '*.dsc' | head -n 1)
    dpkg-source -x "$dsc" "$work/qtbase" >"$work/unpack.log" 2>&1 || { cat "$work/unpack.log" >&2; return 1; }
}

qt_begin() {
    local cache=$1 prefix=$2 stamp=$3 name=$4
    mkdir -p "$cache"
    exec 9>"$cache/.$name.lock"
    flock 9
    if [ -f "$prefix/.built" ] && [ "$(cat "$prefix/.built")" = "$stamp" ]; then
        echo "$prefix"
        exit 0
    fi
    work=$(mktemp -d "$cache/$name.XXXXXX")
    [ -n "${QT_KEEP_WORK:-}" ] || trap 'rm -rf "$work"' EXIT
    qt_source "$cache" "$work"
    src=$work/qtbase
}

qt_build() {
    local prefix=$1 stamp=$2
    shift 2
    cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_INSTALL_PREFIX="$prefix" "$@" \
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
}
