// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileSystemType.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace obscurion;

// Checks how a file system type name is sorted into traits and how the type is looked up for a
// path. The data-driven test folds the trait flags into a string of letters, so one comparison
// covers both the flags that must be set and those that must not. The other tests ask about real
// paths: /proc and /sys, a temporary folder, and a folder that gets a mount put over it and taken
// away again.
class TestFileSystemType : public QObject
{
    Q_OBJECT

private slots:
    void traits_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("expected"); // p pseudo, m without modes, c copy-on-write,
                                               // l log-structured, t in memory, n network,
                                               // u layered
        QTest::newRow("ext4") << "ext4" << "";
        QTest::newRow("xfs") << "xfs" << "";
        QTest::newRow("proc") << "proc" << "p";
        QTest::newRow("sysfs") << "sysfs" << "p";
        QTest::newRow("efivarfs") << "efivarfs" << "p";
        QTest::newRow("cgroup2") << "cgroup2" << "p";
        QTest::newRow("vfat") << "vfat" << "m";
        QTest::newRow("fusefat") << "fuse.fusefat" << "m";
        QTest::newRow("ntfs-3g") << "fuseblk" << "m";
        QTest::newRow("Windows FAT32") << "FAT32" << "m";
        QTest::newRow("Windows exFAT") << "exFAT" << "m";
        QTest::newRow("Windows NTFS") << "NTFS" << "m";
        QTest::newRow("btrfs") << "btrfs" << "c";
        QTest::newRow("zfs") << "zfs" << "c";
        QTest::newRow("bcachefs") << "bcachefs" << "c";
        QTest::newRow("ReFS") << "ReFS" << "c";
        QTest::newRow("f2fs") << "f2fs" << "l";
        QTest::newRow("ubifs") << "ubifs" << "l";
        QTest::newRow("tmpfs") << "tmpfs" << "t";
        QTest::newRow("nfs4") << "nfs4" << "n";
        QTest::newRow("sshfs") << "fuse.sshfs" << "n";
        QTest::newRow("cifs") << "cifs" << "n";
        QTest::newRow("overlay") << "overlay" << "u";
        // An unlisted type gives no letters, just like ext4, so an unknown file system counts as
        // one without special traits.
        QTest::newRow("unknown") << "fuse.somethingelse" << "";
    }
    void traits()
    {
        QFETCH(QString, type);
        QFETCH(QString, expected);
        // Letters are appended in the fixed order p, m, c, l, t, n, u, so an expected string of
        // several letters has to follow it. "fuseblk" sets withoutModes alone and gives "m"; one
        // more flag would lengthen the string and fail the row.
        const FileSystemTraits t = fileSystemTraits(type);
        QString got;
        if (t.pseudo)
            got += 'p';
        if (t.withoutModes)
            got += 'm';
        if (t.copyOnWrite)
            got += 'c';
        if (t.logStructured)
            got += 'l';
        if (t.inMemory)
            got += 't';
        if (t.network)
            got += 'n';
        if (t.layered)
            got += 'u';
        QCOMPARE(got, expected);
    }

    void typeOfRealPaths()
    {
        QCOMPARE(fileSystemTypeOf(QStringLiteral("/proc/cpuinfo")), QStringLiteral("proc"));
        QCOMPARE(fileSystemTypeOf(QStringLiteral("/sys/kernel")), QStringLiteral("sysfs"));
        QTemporaryDir dir;
        QVERIFY(fileSystemTypeOf(dir.path()).has_value());
        // A missing path gives no value, not the type of the folder above it.
        QVERIFY(!fileSystemTypeOf(dir.path() + "/missing").has_value());
    }

    void aMountMadeLaterIsSeen()
    {
        // The mount table is remembered between look-ups, but not past a change of it.
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("m"));
        QVERIFY(QDir().mkdir(folder));
        const std::optional<QString> before = fileSystemTypeOf(folder);
        QVERIFY(before.has_value());
        // Both look-ups come before the mount, so a table remembered from them is out of date
        // afterwards.
        QVERIFY(fileSystemTypeOf(QStringLiteral("/proc/cpuinfo")).has_value());
        // Mounting usually needs privileges. A non-zero result also covers a mount program that
        // could not be started.
        if (QProcess::execute(QStringLiteral("mount"), {"-t", "ramfs", "none", folder}) != 0)
            QSKIP("no mount allowed here");
        // The type is read while the mount stands but compared only after umount: a failing
        // QCOMPARE returns at once and would leave the folder mounted.
        const std::optional<QString> mounted = fileSystemTypeOf(folder);
        QProcess::execute(QStringLiteral("umount"), {folder});
        QCOMPARE(mounted, QStringLiteral("ramfs"));
        QCOMPARE(fileSystemTypeOf(folder), before);
    }
};

QTEST_GUILESS_MAIN(TestFileSystemType)
#include "tst_filesystemtype.moc"
