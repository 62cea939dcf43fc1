#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a temporary prefix, as `cmake --install` and `make install` do
# for a user, and checks what lands there; then builds the Debian package and checks its
# files and dependencies.
#   check_install.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
SOURCE=$1
BUILD=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/install.XXXXXX")
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

check_tree() { # PREFIX
    local prefix=$1
    for program in bin/obscurion bin/obscurion-cli; do
        [ -x "$prefix/$program" ] || fail "$program is not installed as a program"
    done
    local entry=$prefix/share/applications/obscurion.desktop
    [ -f "$entry" ] || { fail "no desktop entry"; return; }
    [ -f "$prefix/share/icons/hicolor/scalable/apps/obscurion.svg" ] || fail "no icon"
    for page in obscurion obscurion-cli; do
        [ -f "$prefix/share/man/man1/$page.1.gz" ] || fail "no compressed manual page $page.1"
    done
    [ -f "$prefix/share/doc/obscurion/copyright" ] || fail "no copyright file"
    [ -f "$prefix/share/doc/obscurion/changelog.gz" ] || fail "no changelog"
    # The entry names the installed program and icon.
    grep -qx 'Exec=obscurion %f' "$entry" || fail "the desktop entry does not start obscurion"
    grep -qx 'Icon=obscurion' "$entry" || fail "the desktop entry does not name the icon"
    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$entry" || fail "desktop-file-validate rejects the entry"
    else
        echo "desktop-file-validate is not installed; the entry's format is not checked"
    fi
    "$prefix/bin/obscurion-cli" --version | grep -q '^obscurion-cli ' ||
        fail "the installed obscurion-cli does not run"
}

# cmake --install, the way the README tells it.
cmake --install "$BUILD" --prefix "$work/cmake" >/dev/null
check_tree "$work/cmake"
# Nothing else goes into the prefix.
extra=$(cd "$work/cmake" && find . -type f | sort | grep -v -x -e ./bin/obscurion \
    -e ./bin/obscurion-cli -e ./share/applications/obscurion.desktop \
    -e ./share/icons/hicolor/scalable/apps/obscurion.svg \
    -e ./share/man/man1/obscurion.1.gz -e ./share/man/man1/obscurion-cli.1.gz \
    -e ./share/doc/obscurion/copyright \
    -e ./share/doc/obscurion/changelog.gz || true)
[ -z "$extra" ] || fail "unexpected installed files: $extra"

# make install with a PREFIX, and a DESTDIR for staging.
make -s -o build -C "$SOURCE" install BUILD_DIR="$BUILD" PREFIX=/opt/obscurion DESTDIR="$work/stage" \
    >/dev/null
check_tree "$work/stage/opt/obscurion"

# The manual page: clean roff, and every command and option of --help in it.
man_page=$work/obscurion-cli.1
gzip -dc "$work/cmake/share/man/man1/obscurion-cli.1.gz" >"$man_page"
if command -v groff >/dev/null; then
    warnings=$(groff -man -Tutf8 -ww -z "$man_page" 2>&1)
    [ -z "$warnings" ] || fail "the manual page has roff warnings: $warnings"
    text=$(groff -man -Tutf8 -P-cbou "$man_page" 2>/dev/null)
    help=$("$BUILD/cli/obscurion-cli" --help)
    for word in encrypt sfx unpack checksum shred $(grep -o -- '--[a-z][a-z-]*' <<<"$help" |
                                                     sort -u) -o 130; do
        grep -q -F -- "$word" <<<"$text" || fail "the manual page does not mention $word"
    done
    grep -q '@' <<<"$text" && fail "the manual page has an unreplaced @...@ field"
    window_page=$work/obscurion.1
    gzip -dc "$work/cmake/share/man/man1/obscurion.1.gz" >"$window_page"
    warnings=$(groff -man -Tutf8 -ww -z "$window_page" 2>&1)
    [ -z "$warnings" ] || fail "the window program's manual page has roff warnings: $warnings"
    grep -q '@' "$window_page" && fail "the window program's manual page has an unreplaced field"
else
    echo "groff is not installed; the manual page is not checked"
fi

# The Debian package: the same files under /usr, depending on the Qt runtime packages.
if command -v cpack >/dev/null && command -v dpkg-deb >/dev/null &&
    command -v dpkg-shlibdeps >/dev/null; then
    # The maintainer as Debian's tools take it; the README tells how to set it.
    (cd "$work" && DEBFULLNAME="Ada Tester" DEBEMAIL="ada@tester.example.org" \
        cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$work/deb" >/dev/null)
    package=$(ls "$work"/deb/obscurion_*.deb)
    files=$(dpkg-deb -c "$package")
    for file in usr/bin/obscurion usr/bin/obscurion-cli usr/share/applications/obscurion.desktop \
                usr/share/icons/hicolor/scalable/apps/obscurion.svg \
                usr/share/man/man1/obscurion.1.gz usr/share/man/man1/obscurion-cli.1.gz \
                usr/share/doc/obscurion/copyright \
                usr/share/doc/obscurion/changelog.gz; do
        grep -q -- " \./$file\$" <<<"$files" || fail "the package lacks /$file"
    done
    depends=$(dpkg-deb -f "$package" Depends)
    for runtime in libqt6core6 libqt6gui6 libqt6widgets6 libqt6multimedia6 qt6-qpa-plugins; do
        grep -q -w -- "$runtime" <<<"$depends" || fail "the package does not depend on $runtime"
    done
    grep -q -- '-dev' <<<"$depends" && fail "the package depends on a development package"
    maintainer=$(dpkg-deb -f "$package" Maintainer)
    [ "$maintainer" = "Ada Tester <ada@tester.example.org>" ] ||
        fail "the package's maintainer is \"$maintainer\", not the one of DEBFULLNAME and DEBEMAIL"
    # DEBEMAIL alone, written with the name.
    (cd "$work" && env -u DEBFULLNAME DEBEMAIL="Bo Tester <bo@tester.example.org>" \
        cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$work/deb2" >/dev/null)
    maintainer=$(dpkg-deb -f "$work"/deb2/obscurion_*.deb Maintainer)
    [ "$maintainer" = "Bo Tester <bo@tester.example.org>" ] ||
        fail "with DEBEMAIL=\"Name <address>\" the maintainer is \"$maintainer\""
    if command -v lintian >/dev/null; then
        # No error and no warning.
        said=$(lintian "$package" 2>&1 |
                   grep -E '^[EW]: ' || true)
        [ -z "$said" ] || fail "lintian finds: $said"
        # Without a maintainer the package says so, and that is lintian's one complaint.
        (cd "$work" && env -u DEBFULLNAME -u DEBEMAIL -u EMAIL \
            cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$work/deb3" >/dev/null 2>&1)
        said=$(lintian "$work"/deb3/obscurion_*.deb 2>&1 | grep -E '^[EW]: ' || true)
        grep -q 'maintainer-unset@localhost' <<<"$said" &&
            ! grep -v -E '^E: obscurion: bogus-mail-host.* maintainer-unset@localhost' <<<"$said" ||
            fail "lintian on a package without a maintainer finds: $said"
    else
        echo "lintian is not installed; the package is not checked by it"
    fi
else
    echo "cpack, dpkg-deb or dpkg-shlibdeps is missing; the Debian package is not checked"
fi

[ "$failures" -eq 0 ] && echo "install checks passed"
[ "$failures" -eq 0 ]
