// SPDX-License-Identifier: GPL-3.0-or-later
#include "StorageFacts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace obscurion;

namespace {

// Checks what the engine learns about the storage under a file, the warnings it draws from that
// for overwriting, and its refusal of a rewrite that would not fit. The table tests fill in
// StorageFacts by hand and need no special storage. The image tests mount real file systems, write
// files there and let storageFactsOf read the facts back; where mounting is not possible they
// skip. External tools go through run, which is true only for a normal exit with code 0.
bool run(const QString &program, const QStringList &arguments, QString *output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    // A program that cannot be started, or that runs for over 60 seconds, ends here, and output
    // keeps whatever it held before.
    if (!process.waitForFinished(60000))
        return false;
    // The text is taken before the exit code is judged, so the message of a tool that failed
    // reaches the caller too.
    if (output)
        *output =
            QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

/// A file system of its own for a test: an image file made by `mkfs`, mounted through a loop
/// device (or a tmpfs), unmounted at the end.
class TestMount
{
public:
    // Each step that fails returns early with m_mounted still false; nothing is thrown. The caller
    // has to ask ok() and skip its test, since mounting usually needs root rights and the mkfs
    // tool for the type.
    TestMount(const QString &type, int64_t megabytes, const QStringList &mkfsOptions = {})
    {
        // The mount point is a folder inside the temporary one, so that the image file can lie
        // beside it and is not hidden under the mounted file system.
        if (!m_dir.isValid() || !QDir(m_dir.path()).mkdir(QStringLiteral("m")))
            return;
        m_point = m_dir.filePath(QStringLiteral("m"));
        if (type == QLatin1String("tmpfs")) {
            m_mounted = run(
                QStringLiteral("mount"),
                {"-t", "tmpfs", "-o", QStringLiteral("size=%1m").arg(megabytes), "tmpfs", m_point},
                &m_why);
            return;
        }
        const QString image = m_dir.filePath(QStringLiteral("image"));
        QFile file(image);
        // The size goes from MiB to bytes: 256 << 20 is 268435456. Resizing only sets the length,
        // so no data has to be written for the image.
        if (!file.open(QIODevice::WriteOnly) || !file.resize(megabytes << 20)) {
            m_why = QStringLiteral("no image file");
            return;
        }
        file.close();
        // The caller's options come first and the image last, as the mkfs tools expect. On success
        // m_why holds the tool's output, which the mount below replaces with its own.
        if (!run(QStringLiteral("mkfs.") + type, mkfsOptions + QStringList{image}, &m_why))
            return;
        m_mounted = run(QStringLiteral("mount"), {"-o", "loop", image, m_point}, &m_why);
    }
    ~TestMount()
    {
        // The destructor's body runs before the members are destroyed, so the file system is
        // unmounted before m_dir deletes its folder. The other way round, the deletion would work
        // its way into the mounted files.
        if (m_mounted)
            run(QStringLiteral("umount"), {m_point});
    }
    bool ok() const { return m_mounted; }
    QString why() const { return m_why.trimmed(); }
    // Meaningful only when ok() is true: after a failure m_point is empty or names a plain folder
    // of the surrounding file system.
    QString path(const QString &name) const { return m_point + QLatin1Char('/') + name; }

private:
    QTemporaryDir m_dir;
    QString m_point;
    QString m_why;
    bool m_mounted = false;
};

// Writes real bytes instead of setting a length, so the file is not one big hole. The last block
// is cut to fit: 1000 bytes make one write of 1000, and 0 bytes leave an empty file. Flushing
// hands the data to the system but does not force it to the disk, which is why some tests run sync
// afterwards.
bool writeFile(const QString &path, int64_t bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block(1 << 20, 'x');
    for (int64_t at = 0; at < bytes; at += block.size())
        if (file.write(block.constData(), std::min<int64_t>(block.size(), bytes - at)) < 0)
            return false;
    return file.flush();
}

// No warnings give an empty string, which the tests use as their sign for "nothing to say".
QString joined(const StorageFacts &facts)
{
    return overwriteWarnings(facts).join(QStringLiteral("; "));
}

} // namespace

class TestStorageFacts : public QObject
{
    Q_OBJECT

private slots:
    // Rows: the file system (by the type the mount table names, or by statfs' number), the
    // extents' flags, the device's rotational file, the Windows attributes and tag, and the
    // words each warning must hold ("" for none).
    void warnings_data()
    {
        namespace w = storage::windows;
        QTest::addColumn<QString>("type");
        QTest::addColumn<quint64>("magic");
        QTest::addColumn<quint32>("extentFlags");
        QTest::addColumn<QByteArray>("rotational");
        QTest::addColumn<quint32>("attributes");
        QTest::addColumn<quint32>("tag");
        QTest::addColumn<QStringList>("expected");
        const QStringList none;
        QTest::newRow("ext4 on a disk")
            << "ext4" << 0ull << 0x1u << QByteArray("1\n") << 0u << 0u << none;
        QTest::newRow("ext4 on an SSD") << "ext4" << 0ull << 0x1u << QByteArray("0\n") << 0u << 0u
                                        << QStringList{"SSD or flash"};
        // Empty text means that the rotational flag is unknown, and unknown must not be reported
        // as flash.
        QTest::newRow("no block device")
            << "ext4" << 0ull << 0u << QByteArray() << 0u << 0u << none;
        QTest::newRow("btrfs") << "btrfs" << 0ull << 0u << QByteArray("1") << 0u << 0u
                               << QStringList{"btrfs writes changed blocks", "copy-on-write"};
        // With an empty type the name has to come from the number, so this row covers the lookup
        // as well as the warning.
        QTest::newRow("btrfs by number") << "" << 0x9123683Eull << 0u << QByteArray() << 0u << 0u
                                         << QStringList{"btrfs", "copy-on-write"};
        QTest::newRow("bcachefs by number") << "" << 0xCA451A4Eull << 0u << QByteArray() << 0u << 0u
                                            << QStringList{"bcachefs", "copy-on-write"};
        QTest::newRow("zfs") << "zfs" << 0ull << 0u << QByteArray() << 0u << 0u
                             << QStringList{"zfs", "copy-on-write"};
        // Two independent causes in one row: the file system's own way of writing and the device
        // under it. Both must be named.
        QTest::newRow("f2fs by number on flash")
            << "" << 0xF2F52010ull << 0u << QByteArray("0") << 0u << 0u
            << QStringList{"f2fs", "log-structured", "SSD or flash"};
        QTest::newRow("jffs2") << "jffs2" << 0ull << 0u << QByteArray() << 0u << 0u
                               << QStringList{"jffs2", "log-structured"};
        QTest::newRow("ubifs") << "ubifs" << 0ull << 0u << QByteArray() << 0u << 0u
                               << QStringList{"log-structured"};
        QTest::newRow("vfat by number")
            << "" << 0x4D44ull << 0u << QByteArray("1") << 0u << 0u << none;
        QTest::newRow("tmpfs") << "tmpfs" << 0ull << 0u << QByteArray() << 0u << 0u
                               << QStringList{"tmpfs", "swap"};
        QTest::newRow("nfs4") << "nfs4" << 0ull << 0u << QByteArray() << 0u << 0u
                              << QStringList{"nfs4", "network"};
        QTest::newRow("sshfs") << "fuse.sshfs" << 0ull << 0u << QByteArray() << 0u << 0u
                               << QStringList{"network"};
        QTest::newRow("cifs by number") << "" << 0xFF534D42ull << 0u << QByteArray() << 0u << 0u
                                        << QStringList{"cifs", "network"};
        QTest::newRow("overlay") << "overlay" << 0ull << 0u << QByteArray() << 0u << 0u
                                 << QStringList{"lower layer"};
        // The shared flag comes together with another bit, so it has to be tested as a bit and not
        // by comparing the whole value.
        QTest::newRow("xfs reflinked copy")
            << "xfs" << 0ull << (storage::ExtentShared | 0x1u) << QByteArray("1") << 0u << 0u
            << QStringList{"shared with another file or a snapshot"};
        QTest::newRow("NTFS on an SSD")
            << "NTFS" << 0ull << 0u << QByteArray("0") << 0x20u << 0u << QStringList{"SSD"};
        QTest::newRow("NTFS-compressed") << "NTFS" << 0ull << 0u << QByteArray("1") << w::Compressed
                                         << 0u << QStringList{"NTFS-compressed"};
        QTest::newRow("EFS") << "NTFS" << 0ull << 0u << QByteArray("1") << w::Encrypted << 0u
                             << QStringList{"EFS-encrypted"};
        QTest::newRow("OneDrive placeholder")
            << "NTFS" << 0ull << 0u << QByteArray("1") << (w::ReparsePoint | w::RecallOnDataAccess)
            << 0x9000601Au << QStringList{"cloud placeholder"};
        // Without RecallOnDataAccess, the reparse tag has to be enough to recognise the
        // placeholder.
        QTest::newRow("cloud tag alone")
            << "NTFS" << 0ull << 0u << QByteArray("1") << w::ReparsePoint << w::TagCloud
            << QStringList{"cloud placeholder"};
        QTest::newRow("compact /EXE") << "NTFS" << 0ull << 0u << QByteArray("1") << w::ReparsePoint
                                      << w::TagWof << QStringList{"compact /EXE"};
        QTest::newRow("deduplicated") << "NTFS" << 0ull << 0u << QByteArray("1") << w::ReparsePoint
                                      << w::TagDedup << QStringList{"deduplicated"};
        // The tag counts only together with the ReparsePoint attribute; by itself it must give no
        // warning.
        QTest::newRow("a tag without the reparse attribute")
            << "NTFS" << 0ull << 0u << QByteArray("1") << 0u << w::TagWof << none;
        QTest::newRow("ReFS") << "ReFS" << 0ull << 0u << QByteArray("1") << 0u << 0u
                              << QStringList{"ReFS", "copy-on-write"};
    }

    void warnings()
    {
        QFETCH(QString, type);
        QFETCH(quint64, magic);
        QFETCH(quint32, extentFlags);
        QFETCH(QByteArray, rotational);
        QFETCH(quint32, attributes);
        QFETCH(quint32, tag);
        QFETCH(QStringList, expected);
        StorageFacts facts;
        // The number is used only when the row has no type. The traits are then looked up by the
        // resulting name, so a number that is not recognised would also lose its warnings.
        facts.fileSystemType = type.isEmpty() ? fileSystemNameOfMagic(magic) : type;
        facts.traits = fileSystemTraits(facts.fileSystemType);
        facts.sharedExtents = storage::extentsShared(extentFlags);
        facts.rotational = storage::rotationalFromText(rotational);
        facts.windowsAttributes = attributes;
        facts.reparseTag = tag;
        const QString said = joined(facts);
        if (expected.isEmpty())
            QCOMPARE(said, QString());
        // Each phrase may stand in any of the joined warnings. Additional warnings go unnoticed
        // here; only rows that expect none demand complete silence.
        for (const QString &words : expected)
            QVERIFY2(said.contains(words), qPrintable(said));
    }

    void rawValues()
    {
        QCOMPARE(storage::rotationalFromText("1\n"), std::optional<bool>(true));
        QCOMPARE(storage::rotationalFromText("0\n"), std::optional<bool>(false));
        QCOMPARE(storage::rotationalFromText(""), std::optional<bool>());
        // There are three answers: true, false and unknown. Anything but 0 or 1 counts as unknown
        // instead of being taken as true.
        QCOMPARE(storage::rotationalFromText("2"), std::optional<bool>());
        // 0x2001 is 0x2000, the shared bit, plus 0x1 for the last extent.
        QVERIFY(storage::extentsShared(0x2001));
        QVERIFY(!storage::extentsShared(0x0801)); // unwritten and last, not shared
        // ext2, ext3 and ext4 carry the same number, so it cannot tell them apart; the name given
        // is ext4.
        QCOMPARE(fileSystemNameOfMagic(0xEF53), QStringLiteral("ext4"));
        QCOMPARE(fileSystemNameOfMagic(0x12345678), QString());
    }

    // Rows: the file system's traits, the shared blocks, the file's length and the bytes it
    // takes, the free bytes, and the refusal's words ("" when the rewrite fits).
    void rewriteFits_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("shared");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<qint64>("allocated");
        QTest::addColumn<qint64>("free");
        QTest::addColumn<QString>("refusal");
        constexpr qint64 MiB = 1 << 20;
        // Blocks that are already allocated and not shared are rewritten in place on ext4, so the
        // need is 0 and even a full disk will do.
        QTest::newRow("ext4, full disk") << "ext4" << false << 100 * MiB << 100 * MiB << 0LL << "";
        // Copy-on-write needs new room for the whole length. Exactly as much as needed is enough:
        // 100 MiB free passes, and 99 MiB in the next row does not.
        QTest::newRow("btrfs, room")
            << "btrfs" << false << 100 * MiB << 100 * MiB << 100 * MiB << "";
        QTest::newRow("btrfs, no room")
            << "btrfs" << false << 100 * MiB << 100 * MiB << 99 * MiB
            << "Not enough free space: btrfs writes every rewritten block to a new place "
               "(copy-on-write); the rewrite needs 100 MiB, and the file system has 99 MiB "
               "free. Nothing was changed.";
        // xfs rewrites in place by itself; it is the shared blocks that make the rewrite need all
        // 100 MiB here.
        QTest::newRow("xfs, reflinked, no room")
            << "xfs" << true << 100 * MiB << 100 * MiB << 10 * MiB << "shared with another file";
        // Only the holes need new room: 100 MiB of length less 10 MiB allocated is 90 MiB, which
        // just fits. With 89 MiB in the next row it is refused.
        QTest::newRow("ext4, sparse, holes fit")
            << "ext4" << false << 100 * MiB << 10 * MiB << 90 * MiB << "";
        QTest::newRow("ext4, sparse, holes do not fit")
            << "ext4" << false << 100 * MiB << 10 * MiB << 89 * MiB
            << "the file has holes that take space as they are written; the rewrite needs 90 MiB";
        // A free size of -1 stands for unknown, and an unknown size does not block the rewrite,
        // even though this one would need new blocks.
        QTest::newRow("free space unknown") << "btrfs" << true << 100 * MiB << 0LL << -1LL << "";
        QTest::newRow("empty file") << "btrfs" << false << 0LL << 0LL << 0LL << "";
    }

    void rewriteFits()
    {
        QFETCH(QString, type);
        QFETCH(bool, shared);
        QFETCH(qint64, length);
        QFETCH(qint64, allocated);
        QFETCH(qint64, free);
        QFETCH(QString, refusal);
        StorageFacts facts;
        facts.fileSystemType = type;
        facts.traits = fileSystemTraits(type);
        facts.sharedExtents = shared;
        facts.length = length;
        facts.allocatedBytes = allocated;
        facts.freeBytes = free;
        // This overload judges facts that are handed to it, so any disk state can be tried without
        // making one. The image tests use the overload that takes a path.
        const Status fits = checkRewriteFits(facts, length);
        if (refusal.isEmpty()) {
            QVERIFY(fits.ok());
            return;
        }
        QVERIFY(fits.failed());
        QCOMPARE(fits.error().number, ErrorNumber::DiskFull);
        QVERIFY2(fits.error().description.contains(refusal), qPrintable(fits.error().description));
    }

    void btrfsImage()
    {
        TestMount mount(QStringLiteral("btrfs"), 256);
        if (!mount.ok())
            QSKIP(qPrintable("no btrfs loop mount here: " + mount.why()));
        const QString file = mount.path("a");
        QVERIFY(writeFile(file, 4 << 20));
        std::optional<StorageFacts> facts = storageFactsOf(file);
        QVERIFY(facts);
        QCOMPARE(facts->fileSystemType, QStringLiteral("btrfs"));
        QVERIFY(joined(*facts).contains("btrfs writes changed blocks to new places"));
        QCOMPARE(facts->sharedExtents, std::optional<bool>(false));
        QCOMPARE(facts->length, 4 << 20);
        QVERIFY(facts->freeBytes > 0);
        // The device under btrfs is the loop device, found through the mount's source.
        QVERIFY(facts->rotational.has_value());

        // With --reflink=always cp fails if it cannot share the blocks, so a plain copy cannot
        // slip through and spoil the check below.
        QVERIFY(run("cp", {"--reflink=always", file, mount.path("copy")}));
        // Brings pending writes to the disk, so that the extents read next are the ones really in
        // place.
        QVERIFY(run("sync", {}));
        // The facts of the original are read again: sharing shows on both files, although only the
        // copy is new. The xfs test looks at the copy instead.
        facts = storageFactsOf(file);
        QCOMPARE(facts->sharedExtents, std::optional<bool>(true));

        // A file bigger than what is left: its rewrite cannot fit, and nothing is written.
        const QString big = mount.path("big");
        const int64_t free = storageFactsOf(file)->freeBytes;
        // Taking 60 % of the free space leaves about 40 %, less than a second full copy needs.
        // With 200 MiB free, the file takes 120 and some 80 remain for a rewrite of 120.
        QVERIFY(writeFile(big, free * 6 / 10));
        QVERIFY(run("sync", {}));
        const Status fits = checkRewriteFits(big, free * 6 / 10);
        QVERIFY2(fits.failed(), "a rewrite larger than the free space was let through");
        QVERIFY(fits.error().description.contains("copy-on-write"));
        // The small file still fits into what is left, so the refusal depends on the size and not
        // on btrfs alone.
        QVERIFY(checkRewriteFits(file, 4 << 20).ok());
    }

    void xfsReflinkedCopy()
    {
        // Reflinks are switched on explicitly, because the cp below depends on them.
        TestMount mount(QStringLiteral("xfs"), 320, {"-q", "-m", "reflink=1"});
        if (!mount.ok())
            QSKIP(qPrintable("no xfs loop mount here: " + mount.why()));
        const QString file = mount.path("a");
        QVERIFY(writeFile(file, 1 << 20));
        QVERIFY(run("sync", {}));
        // Before anything is shared, the only warning allowed is the one about flash, which
        // depends on the machine's own disk.
        QVERIFY(joined(*storageFactsOf(file)).isEmpty() ||
                joined(*storageFactsOf(file)).contains("SSD"));
        QVERIFY(run("cp", {"--reflink=always", file, mount.path("copy")}));
        QVERIFY(run("sync", {}));
        const std::optional<StorageFacts> facts = storageFactsOf(mount.path("copy"));
        QCOMPARE(facts->fileSystemType, QStringLiteral("xfs"));
        QCOMPARE(facts->sharedExtents, std::optional<bool>(true));
        QVERIFY(joined(*facts).contains("shared with another file or a snapshot"));
    }

    void tmpfsAndExt4()
    {
        // The tmpfs part comes first, and if it cannot be mounted the ext4 part is skipped with
        // it.
        TestMount memory(QStringLiteral("tmpfs"), 8);
        if (!memory.ok())
            QSKIP(qPrintable("no tmpfs mount here: " + memory.why()));
        QVERIFY(writeFile(memory.path("a"), 1000));
        QVERIFY(joined(*storageFactsOf(memory.path("a"))).contains("tmpfs holds files in memory"));

        // -F lets mkfs.ext4 work on a regular file, which is not a block device.
        TestMount disk(QStringLiteral("ext4"), 64, {"-q", "-F"});
        if (!disk.ok())
            QSKIP(qPrintable("no ext4 loop mount here: " + disk.why()));
        const QString file = disk.path("a");
        QVERIFY(writeFile(file, 1 << 20));
        const std::optional<StorageFacts> facts = storageFactsOf(file);
        QCOMPARE(facts->fileSystemType, QStringLiteral("ext4"));
        QVERIFY(facts->rotational.has_value());
        // The loop device tells its own flag (taken from the disk under its image).
        QString device;
        QVERIFY(run("findmnt", {"-n", "-o", "SOURCE", "--target", file}, &device));
        // findmnt answers with a device path such as /dev/loop0; its last part gives
        // /sys/block/loop0/queue/rotational.
        const QString flag = QStringLiteral("/sys/block/%1/queue/rotational")
                                 .arg(QFileInfo(device.trimmed()).fileName());
        QFile rotational(flag);
        QVERIFY(rotational.open(QIODevice::ReadOnly));
        QCOMPARE(facts->rotational, storage::rotationalFromText(rotational.readAll()));
        // For an unshared file on ext4 only the flash warning can arise, so there is silence
        // exactly when the device is rotational.
        QCOMPARE(joined(*facts).isEmpty(), *facts->rotational);

        // A sparse file whose holes would not fit is refused before its rewrite.
        const QString sparse = disk.path("sparse");
        QFile holes(sparse);
        // Setting the length allocates no data blocks, so a file of 1 GiB can exist on a file
        // system of 64 MiB. Filling its holes would need far more than is free.
        QVERIFY(holes.open(QIODevice::WriteOnly) && holes.resize(int64_t(1) << 30));
        holes.close();
        const Status fits = checkRewriteFits(sparse, int64_t(1) << 30);
        QVERIFY(fits.failed());
        QVERIFY(fits.error().description.contains("holes"));
        // This file's blocks are all allocated, so ext4 can rewrite it without new room.
        QVERIFY(checkRewriteFits(file, 1 << 20).ok());
    }
};

QTEST_GUILESS_MAIN(TestStorageFacts)
#include "tst_storagefacts.moc"
