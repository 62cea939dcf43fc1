#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A nearly full copy-on-write file system: a rewrite in place needs new space there, so
# encrypt must refuse before it changes anything, or leave the file whole after recovery.
#   fullcow_test.sh CLI        (root, loop mounts; exits 77 to skip where they fail)
set -u
cli=$1
[ "$(id -u)" = 0 ] || { echo "SKIP: loop mounts need root"; exit 77; }
command -v mkfs.btrfs >/dev/null || { echo "SKIP: btrfs-progs is not installed"; exit 77; }
work=$(mktemp -d)
mnt=$work/mnt
cleanup() {
    mountpoint -q "$mnt" && umount "$mnt"
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$mnt"
truncate -s 128M "$work/fs.img"
mkfs.btrfs -q "$work/fs.img" >/dev/null 2>&1 || { echo "SKIP: mkfs.btrfs failed"; exit 77; }
mount -o loop "$work/fs.img" "$mnt" 2>/dev/null || { echo "SKIP: loop mounts fail here"; exit 77; }
export XDG_STATE_HOME=$work/state
printf 'Lanterns' >"$work/pw"
head -c 20000000 /dev/urandom >"$mnt/file"
cp "$mnt/file" "$work/orig"
sync
# Fill the file system up to about 4 MB free.
avail=$(( $(stat -f -c '%a*%S' "$mnt") ))
head -c $(( avail - 4000000 )) /dev/zero >"$mnt/filler" 2>/dev/null
sync
out=$("$cli" encrypt --password-file "$work/pw" "$mnt/file" 2>&1)
rc=$?
echo "encrypt: exit $rc: $out"
if [ "$rc" = 0 ]; then
    echo "FAIL: a rewrite that cannot fit was reported done"
    exit 1
fi
if cmp -s "$mnt/file" "$work/orig"; then
    echo "the file is as it was"
    exit 0
fi
# Changed: only a run whose journal can finish or undo it is acceptable, once there is room.
rm -f "$mnt/filler"
sync
"$cli" recover --undo --password-file "$work/pw" "$mnt/file" || { echo "FAIL: no recovery"; exit 1; }
cmp -s "$mnt/file" "$work/orig" || { echo "FAIL: not whole after recovery"; exit 1; }
echo "whole after recovery"
