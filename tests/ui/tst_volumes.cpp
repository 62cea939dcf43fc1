// SPDX-License-Identifier: GPL-3.0-or-later
// Which mounted file systems the File selection window offers as drives.
#include "platform/Volumes.h"

#include <QTest>

using namespace obscurion;

namespace {

constexpr qint64 GiB = 1024LL * 1024 * 1024;

// A desktop machine with a USB stick, a second disk, a network share and the usual
// system mounts, as /proc/self/mountinfo lists them, plus a container's bind mounts.
QList<MountRecord> desktopMounts()
{
    return {
        {"/", "/dev/nvme0n1p2", "ext4", "", 400 * GiB},
        {"/proc", "proc", "proc", "", 0},
        {"/sys", "sysfs", "sysfs", "", 0},
        {"/sys/fs/cgroup", "cgroup2", "cgroup2", "", 0},
        {"/dev", "udev", "devtmpfs", "", 8 * GiB},
        {"/dev/shm", "tmpfs", "tmpfs", "", 8 * GiB},
        {"/run", "tmpfs", "tmpfs", "", GiB},
        {"/run/lock", "tmpfs", "tmpfs", "", 5 * 1024 * 1024},
        {"/run/user/1000", "tmpfs", "tmpfs", "", GiB},
        {"/run/user/1000/gvfs", "gvfsd-fuse", "fuse.gvfsd-fuse", "", 0},
        {"/boot/efi", "/dev/nvme0n1p1", "vfat", "", GiB / 2},
        {"/snap/core22/1033", "/dev/loop3", "squashfs", "", GiB / 10},
        {"/tmp", "tmpfs", "tmpfs", "", 8 * GiB},
        {"/home", "/dev/nvme0n1p3", "ext4", "", 500 * GiB},
        {"/media/ann/STICK", "/dev/sdb1", "vfat", "", 16 * GiB},
        {"/run/media/ann/Backup", "/dev/sdc1", "ext4", "", 2000 * GiB},
        {"/mnt/share", "nas:/export", "nfs4", "", 4000 * GiB},
        {"/mnt/ram", "tmpfs", "tmpfs", "", 4 * GiB},
        {"/mnt/sandbox/tools", "placeholder", "tmpfs", "", 4096},
        {"/data", "/dev/sdd1", "xfs", "", 1000 * GiB},
        {"/home/ann/remote", "ann@host:", "fuse.sshfs", "", 100 * GiB},
        {"/home/ann/.cache/doc", "portal", "fuse.portal", "", 0},
        {"/home/ann/.local/mnt", "/dev/sde1", "ext4", "", GiB},
        // Bind mounts of the system's own disk, as containers and sandboxes make them.
        {"/etc/hosts", "/dev/nvme0n1p2", "ext4", "", 400 * GiB},
        {"/workspace", "/dev/nvme0n1p2", "ext4", "", 400 * GiB},
        {"/mnt/stick-again", "/dev/sdb1", "vfat", "", 16 * GiB},
        {"/var/lib/docker/overlay2/x/merged", "overlay", "overlay", "", 400 * GiB},
    };
}

} // namespace

class TestVolumes : public QObject
{
    Q_OBJECT

private slots:
    void chosenVolumes_data();
    void chosenVolumes();
};

void TestVolumes::chosenVolumes_data()
{
    QTest::addColumn<QList<MountRecord>>("mounts");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("desktop") << desktopMounts() << "/home/ann"
                             << QStringList{"/",
                                            "/home/ann",
                                            "/data",
                                            "/home/ann/remote",
                                            "/media/ann/STICK",
                                            "/mnt/ram",
                                            "/mnt/share",
                                            "/run/media/ann/Backup"};
    // A container: its root is an overlay, everything else is the system's.
    QTest::newRow("container")
        << QList<MountRecord>{{"/", "overlay", "overlay", "", 100 * GiB},
                              {"/proc", "proc", "proc", "", 0},
                              {"/dev/shm", "shm", "tmpfs", "", 64 * 1024 * 1024},
                              {"/etc/resolv.conf", "/dev/vda", "ext4", "", 100 * GiB},
                              {"/etc/hostname", "/dev/vda", "ext4", "", 100 * GiB}}
        << "/root" << QStringList{"/", "/root"};
    QTest::newRow("home is the root")
        << QList<MountRecord>{{"/", "/dev/sda1", "ext4", "", GiB}} << "/" << QStringList{"/"};
    QTest::newRow("no mount list")
        << QList<MountRecord>{} << "/home/bo" << QStringList{"/", "/home/bo"};
    // A mount point that is not clean, and the same folder mounted twice over.
    QTest::newRow("stacked mounts")
        << QList<MountRecord>{{"/", "/dev/sda1", "ext4", "", GiB},
                              {"/media/bo/CARD/", "/dev/mmcblk0p1", "exfat", "", GiB},
                              {"/media/bo/CARD", "/dev/mmcblk0p1", "exfat", "", GiB}}
        << "/home/bo" << QStringList{"/", "/home/bo", "/media/bo/CARD"};
    // btrfs subvolumes of one device are separate places; a bind mount of one is not.
    QTest::newRow("subvolumes")
        << QList<MountRecord>{{"/", "/dev/sda2", "btrfs", "/@", GiB},
                              {"/home", "/dev/sda2", "btrfs", "/@home", GiB},
                              {"/srv/ignored", "/dev/sda2", "btrfs", "/@srv", GiB},
                              {"/archive", "/dev/sda2", "btrfs", "/@archive", GiB},
                              {"/archive2", "/dev/sda2", "btrfs", "/@archive", GiB},
                              {"/rootbind", "/dev/sda2", "btrfs", "/@", GiB}}
        << "/home/bo" << QStringList{"/", "/home/bo", "/archive"};
}

void TestVolumes::chosenVolumes()
{
    QFETCH(QList<MountRecord>, mounts);
    QFETCH(QString, home);
    QFETCH(QStringList, expected);
    QCOMPARE(chooseUserVolumes(mounts, home), expected);
}

QTEST_GUILESS_MAIN(TestVolumes)
#include "tst_volumes.moc"
