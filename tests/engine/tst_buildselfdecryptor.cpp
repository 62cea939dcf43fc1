// SPDX-License-Identifier: GPL-3.0-or-later
#include "BuildSelfDecryptor.h"
#include "EngineFakes.h"
#include "FakeStub.h"
#include "UnpackArchive.h"

#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace obscurion;
using namespace obscurion::testing;

namespace {

int modeOf(const QString &path)
{
    struct stat st
    {};
    if (stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

/// The native files, but without unnamed files, as on a file system that has none.
class NamedTemporaries final : public FileSystem
{
public:
    // Five operations are passed on to the native files. Anything else FileSystem offers keeps its
    // base behaviour here, and that is how unnamed files go missing; passing more on could undo
    // this.
    Result<std::unique_ptr<RandomAccessFile>> open(const QString &path, OpenMode mode) override
    {
        return native().open(path, mode);
    }
    Status remove(const QString &path) override { return native().remove(path); }
    Result<std::unique_ptr<RandomAccessFile>> create(const QString &path) override
    {
        return native().create(path);
    }
    Status rename(const QString &from, const QString &to) override
    {
        return native().rename(from, to);
    }
    Status adoptPermissions(RandomAccessFile &file, const QString &target,
                            const QString &source) override
    {
        return native().adoptPermissions(file, target, source);
    }
};

} // namespace

// The tests share m_dir unless they make a directory of their own, so each uses its own file
// names. Those that look at a whole directory listing or at modes use a fresh one.
class TestBuildSelfDecryptor : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Filled once before the tests and then left unchanged, since building and unpacking must be
    // given the same image.
    std::vector<uint8_t> m_stub;
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // For tests that need no special file system; the others call BuildSelfDecryptor themselves.
    Status build(const QString &source, const QByteArray &password, ProgressObserver &observer,
                 const Clock &clock = Clock::system())
    {
        return BuildSelfDecryptor(source, password, m_stub, {observer, clock});
    }

private slots:
    void initTestCase() { m_stub = markedStubImage(); }

    void layout_data()
    {
        QTest::addColumn<qsizetype>("length");
        // From an empty source to one that ends a single byte after a block boundary.
        for (qsizetype n : {qsizetype(0), qsizetype(1), qsizetype(4096),
                            qsizetype(EngineBlockSize) + 1, 3 * qsizetype(EngineBlockSize) + 1})
            QTest::newRow(qPrintable(QString::number(n))) << n;
    }

    void layout()
    {
        QFETCH(qsizetype, length);
        const QByteArray plain = patternBytes(length, 4);
        const QString source = path(QStringLiteral("report.doc"));
        QVERIFY(writeAll(source, plain));
        RecordingObserver observer;
        QVERIFY(build(source, "Lanterns", observer).ok());

        const QByteArray archive = readAll(path(QStringLiteral("report.doc.exe")));
        // The payload is exactly as long as the source, so an empty source gives the image alone.
        QCOMPARE(archive.size(), PayloadOffset + length);
        QVERIFY(archive.left(PayloadOffset) ==
                QByteArray(reinterpret_cast<const char *>(m_stub.data()), PayloadOffset));
        QVERIFY(readAll(source) == plain);

        // The payload is what the file cipher makes of a copy.
        const QString copy = path(QStringLiteral("copy"));
        // CryptFile changes a file in place, so it works on a copy and the source stays plain.
        QVERIFY(writeAll(copy, plain));
        QVERIFY(CryptFile(copy, "Lanterns", {observer}).ok());
        QVERIFY(archive.mid(PayloadOffset) == readAll(copy));
    }

    void statusTexts()
    {
        const QString source = path(QStringLiteral("status"));
        QVERIFY(writeAll(source, "abc"));
        RecordingObserver observer;
        QVERIFY(build(source, "a", observer).ok());
        // The whole list is compared, so an added, missing or reordered text fails.
        QCOMPARE(observer.statuses, QStringList({"PasStrength 100% done...", "Loading File...",
                                                 "Creating EXE file..."}));
    }

    void exeGetsASecondExe()
    {
        const QString source = path(QStringLiteral("tool.exe"));
        QVERIFY(writeAll(source, "MZ"));
        RecordingObserver observer;
        QVERIFY(build(source, "pw", observer).ok());
        // The ending is added to the full name and does not replace the one that is there. The 2
        // is the length of "MZ".
        QCOMPARE(QFileInfo(path(QStringLiteral("tool.exe.exe"))).size(), PayloadOffset + 2);
    }

    void replacesALongerArchive()
    {
        const QString source = path(QStringLiteral("short"));
        QVERIFY(writeAll(source, "12345"));
        QVERIFY(writeAll(archivePathFor(source), QByteArray(100000, 'x')));
        RecordingObserver observer;
        QVERIFY(build(source, "pw", observer).ok());
        // The size leaves no room for a tail of the 100000 old bytes.
        QCOMPARE(QFileInfo(archivePathFor(source)).size(), PayloadOffset + 5);
    }

    void stopWritesNoArchive_data()
    {
        QTest::addColumn<bool>("earlier");
        QTest::newRow("no earlier archive") << false;
        QTest::newRow("earlier archive stays") << true;
    }

    void stopWritesNoArchive()
    {
        QFETCH(bool, earlier);
        const QString source = path(QStringLiteral("big"));
        QVERIFY(writeAll(source, patternBytes(3 * EngineBlockSize)));
        const QString archive = archivePathFor(source);
        // Both rows use the same directory, so an archive from the row before must go.
        QFile::remove(archive);
        if (earlier)
            QVERIFY(writeAll(archive, "earlier"));
        FakeClock clock;
        // Each reading of the clock is one second after the last, so the work seems slow without
        // any waiting.
        clock.second = [](int read) { return read + 1; };
        RecordingObserver observer;
        // Stops after the first byte, when the build has begun but is far from its end.
        observer.stopAtUpdate = [](const ProgressCall &c) { return c.done > 1; };
        QVERIFY(build(source, "pw", observer, clock).wasStopped());
        QCOMPARE(QFileInfo::exists(archive), earlier);
        if (earlier)
            QCOMPARE(readAll(archive), QByteArray("earlier"));
        // The source alone, or the source and the earlier archive.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).filter("big").size(),
                 earlier ? 2 : 1);
    }

    void failedWriteKeepsTheEarlierArchive()
    {
        const QString source = path(QStringLiteral("failing"));
        QVERIFY(writeAll(source, patternBytes(3 * EngineBlockSize)));
        QVERIFY(writeAll(archivePathFor(source), "earlier"));
        RecordingFileSystem files;
        // The second write fails, so part of the new archive has been written by then. The file
        // system's error must come back unchanged as 61.
        files.failWriteNumber = 2;
        RecordingObserver observer;
        const Status status =
            BuildSelfDecryptor(source, "pw", m_stub, {observer, Clock::system(), files});
        QVERIFY(status.failed());
        QCOMPARE(status.error().number, 61);
        QCOMPARE(readAll(archivePathFor(source)), QByteArray("earlier"));
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).filter("failing").size(),
                 2);
    }

    void unreplaceableTargetIsRefusedBeforeAnyWork()
    {
        // A read-only archive, or one open in another program, cannot be replaced on
        // Windows: that is said at once instead of after writing the whole archive.
        const QString source = path(QStringLiteral("held"));
        QVERIFY(writeAll(source, patternBytes(1000)));
        QVERIFY(writeAll(archivePathFor(source), "earlier"));
        RecordingFileSystem files;
        // The answer to whether the target can be replaced; the build must pass this error on.
        files.replaceableAnswer = EngineError{75, QStringLiteral("read-only")};
        RecordingObserver observer;
        const Status status =
            BuildSelfDecryptor(source, "pw", m_stub, {observer, Clock::system(), files});
        QVERIFY(status.failed());
        QCOMPARE(status.error().description, QStringLiteral("read-only"));
        // No recorded event at all: the refusal came before the first write.
        QVERIFY(files.events.isEmpty());
        QCOMPARE(readAll(archivePathFor(source)), QByteArray("earlier"));
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).filter("held").size(), 2);
    }

    void temporaryArchiveIsHiddenUntilItTakesItsName_data()
    {
        QTest::addColumn<bool>("canHide");
        QTest::addColumn<QList<int>>("order");
        // 1 is the request to hide, -1 the writing, 0 the request to show and -2 the rename. The
        // file is shown again before it takes its name, so the archive does not end up hidden. If
        // hiding fails, the build goes on and has nothing to show again.
        QTest::newRow("hidden, then shown") << true << QList<int>{1, -1, 0, -2};
        QTest::newRow("cannot be hidden") << false << QList<int>{1, -1, -2};
    }

    void temporaryArchiveIsHiddenUntilItTakesItsName()
    {
        QFETCH(bool, canHide);
        QFETCH(QList<int>, order);
        const QString source = path(QStringLiteral("hidden"));
        QVERIFY(writeAll(source, patternBytes(1000)));
        RecordingFileSystem files;
        files.failHide = !canHide;
        RecordingObserver observer;
        QVERIFY(BuildSelfDecryptor(source, "pw", m_stub, {observer, Clock::system(), files}).ok());
        QList<int> seen; // -1 a write, -2 the rename, else the hidden state set
        for (const auto &e : files.events) {
            // For this event, length carries the state asked for: 1 for hidden, 0 for shown.
            if (e.kind == RecordingFileSystem::Event::SetHidden)
                seen.append(int(e.length));
            else if (e.kind == RecordingFileSystem::Event::Write &&
                     (seen.isEmpty() || seen.last() != -1))
                seen.append(-1);
            else if (e.kind == RecordingFileSystem::Event::Rename)
                seen.append(-2);
        }
        QCOMPARE(seen, order);
        QVERIFY(QFileInfo::exists(archivePathFor(source)));
    }

    void sourceThatGrowsWritesNoArchive()
    {
        const QString source = path(QStringLiteral("growing"));
        // Six blocks, so there is still source left to read when it grows after the second write.
        QVERIFY(writeAll(source, patternBytes(6 * EngineBlockSize)));
        QVERIFY(writeAll(archivePathFor(source), "earlier"));
        RecordingFileSystem files;
        files.afterWrite = [&](int number) {
            // Four bytes are added while the build is running. A QVERIFY in here returns from this
            // function only, but still marks the test as failed.
            if (number == 2) {
                QFile grow(source);
                QVERIFY(grow.open(QIODevice::Append));
                QVERIFY(grow.write("more") == 4);
            }
        };
        RecordingObserver observer;
        const Status status =
            BuildSelfDecryptor(source, "pw", m_stub, {observer, Clock::system(), files});
        QVERIFY(status.failed());
        QCOMPARE(status.error().description,
                 QStringLiteral("The file changed while it was being read."));
        QCOMPARE(readAll(archivePathFor(source)), QByteArray("earlier"));
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).filter("growing").size(),
                 2);
    }

    // With no key the cipher would copy the bytes as they are; every engine refuses before
    // it opens or writes anything, whoever calls it.
    void emptyPasswordIsRefused_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("encrypt") << QStringLiteral("encrypt");
        QTest::newRow("archive") << QStringLiteral("archive");
        QTest::newRow("unpack") << QStringLiteral("unpack");
    }

    void emptyPasswordIsRefused()
    {
        QFETCH(QString, engine);
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("secret.txt"));
        QVERIFY(writeAll(source, "plain text"));
        RecordingObserver observer;
        // A proper archive is made first, so that unpacking can fail for no reason but the empty
        // password.
        QVERIFY(BuildSelfDecryptor(source, "pw", m_stub, {observer}).ok());
        const QString archive = archivePathFor(source);
        const QByteArray archiveBytes = readAll(archive);
        const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);

        // Created after the preparation, so its events come from the refused call alone.
        RecordingFileSystem files;
        const EngineContext context{observer, Clock::system(), files};
        Status status;
        if (engine == QLatin1String("encrypt"))
            status = CryptFile(source, "", context);
        else if (engine == QLatin1String("archive"))
            status = BuildSelfDecryptor(source, "", m_stub, context);
        else
            status =
                UnpackArchive(archive, dir.filePath(QStringLiteral("out")), "", m_stub, context);
        QVERIFY(status.failed());
        QCOMPARE(status.error().number, ErrorNumber::InvalidArgument);
        QCOMPARE(status.error().description, QStringLiteral("The password is empty."));
        QVERIFY(files.events.isEmpty());
        QCOMPARE(readAll(source), QByteArray("plain text"));
        QVERIFY(readAll(archive) == archiveBytes);
        // The listing is the same as before: no new archive, no "out" and no temporary file.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before);
    }

    // The archive and an unpacked copy take the mode of the file they replace, else their
    // source's less the umask; while they are written only the owner can read them.
    void modes_data()
    {
        QTest::addColumn<bool>("unnamedTemporary");
        QTest::addColumn<int>("sourceMode");
        QTest::addColumn<int>("earlierMode"); // 0: no earlier file
        QTest::addColumn<int>("expected");
        for (bool unnamed : {true, false}) {
            const char *how = unnamed ? "unnamed" : "named";
            QTest::addRow("%s, private source", how) << unnamed << 0600 << 0 << 0600;
            // The umask set in the test, 022, takes the group's write bit away: 0664 becomes 0644.
            QTest::addRow("%s, shared source", how) << unnamed << 0664 << 0 << 0644;
            // The earlier file decides here: 0640 stays, although the source has 0600.
            QTest::addRow("%s, replaces a 0640 file", how) << unnamed << 0600 << 0640 << 0640;
        }
    }

    void modes()
    {
        QFETCH(bool, unnamedTemporary);
        QFETCH(int, sourceMode);
        QFETCH(int, earlierMode);
        QFETCH(int, expected);
        // Fixed for this test, so the expected modes do not depend on the environment. It counts
        // for the whole process, hence the restore at the end.
        const mode_t oldMask = umask(022);
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("doc"));
        const QString archive = archivePathFor(source);
        const QString unpacked = dir.filePath(QStringLiteral("unpacked"));
        QVERIFY(writeAll(source, patternBytes(3 * EngineBlockSize)));
        QVERIFY(chmod(QFile::encodeName(source).constData(), mode_t(sourceMode)) == 0);
        // Building replaces the first of these, unpacking the second, so one row tests both.
        for (const QString &earlier : {archive, unpacked}) {
            if (earlierMode) {
                QVERIFY(writeAll(earlier, "earlier"));
                QVERIFY(chmod(QFile::encodeName(earlier).constData(), mode_t(earlierMode)) == 0);
            }
        }
        NamedTemporaries named;
        FileSystem &files = unnamedTemporary ? FileSystem::native() : named;
        RecordingObserver observer;
        QList<int> temporaryModes;
        // Used as a way to look in while the engine works: each poll notes the modes of the
        // temporary files in the directory. Returning false lets the work go on.
        observer.stopAtPoll = [&](int) {
            const QFileInfoList parts =
                QDir(dir.path()).entryInfoList({".obscurion-*.part"}, QDir::Files | QDir::Hidden);
            for (const QFileInfo &part : parts)
                temporaryModes.append(modeOf(part.filePath()));
            return false;
        };
        QVERIFY(BuildSelfDecryptor(source, "pw", m_stub, {observer, Clock::system(), files}).ok());
        QCOMPARE(modeOf(archive), expected);
        // Building has already reduced the archive's mode, for example to 0644. Setting it back to
        // 0664 makes unpacking apply the umask itself.
        if (!earlierMode) // the archive is the source of the unpacked copy
            QVERIFY(chmod(QFile::encodeName(archive).constData(), mode_t(sourceMode)) == 0);
        QVERIFY(UnpackArchive(archive, unpacked, "pw", m_stub, {observer, Clock::system(), files})
                    .ok());
        QCOMPARE(modeOf(unpacked), expected);
        // Without this, the loop below could pass with no mode to look at. An unnamed file has no
        // entry to find, so the check is left out for those.
        if (!unnamedTemporary)
            QVERIFY(!temporaryModes.isEmpty());
        for (int mode : temporaryModes)
            QCOMPARE(mode, 0600);
        QVERIFY(readAll(unpacked) == readAll(source));
        umask(oldMask);
        // Only the three finished files remain, with no temporary one beside them.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({"doc", "doc.exe", "unpacked"}));
    }

    // A temporary name longer than the target's would fail for names near the limit.
    void targetNameOfTheLongestLength_data()
    {
        QTest::addColumn<bool>("unnamedTemporary");
        QTest::newRow("unnamed temporary") << true;
        QTest::newRow("named temporary") << false;
    }

    void targetNameOfTheLongestLength()
    {
        QFETCH(bool, unnamedTemporary);
        QTemporaryDir dir;
        // 246 letters and ".exe" make 250 bytes. Linux file systems commonly allow 255, so a
        // temporary name that added more than 5 to the target's would not fit.
        const QString source = dir.filePath(QString(246, QChar('n')));
        const QString archive = archivePathFor(source);
        QCOMPARE(QFile::encodeName(QFileInfo(archive).fileName()).size(), 250);
        QVERIFY(writeAll(source, "short but named at length"));
        NamedTemporaries named;
        FileSystem &files = unnamedTemporary ? FileSystem::native() : named;
        RecordingObserver observer;
        const Status built =
            BuildSelfDecryptor(source, "pw", m_stub, {observer, Clock::system(), files});
        // The description is read only after a failure; a status that is ok has no error to show.
        QVERIFY2(built.ok(), built.ok() ? "" : qPrintable(built.error().description));
        // The text written to the source has 25 bytes.
        QCOMPARE(QFileInfo(archive).size(), PayloadOffset + 25);
        const QString unpacked = dir.filePath(QString(250, QChar('u')));
        QVERIFY(UnpackArchive(archive, unpacked, "pw", m_stub, {observer, Clock::system(), files})
                    .ok());
        QCOMPARE(readAll(unpacked), QByteArray("short but named at length"));
    }

    void missingSourceAndDamagedStub()
    {
        RecordingObserver observer;
        Status missing = build(path(QStringLiteral("nothing here")), "pw", observer);
        QVERIFY(missing.failed());
        // The number tells a missing source apart from other failures.
        QCOMPARE(missing.error().number, 53);

        const QString source = path(QStringLiteral("src"));
        QVERIFY(writeAll(source, "abc"));
        // Ten bytes cannot reach PayloadOffset, so the image is refused and no archive appears.
        const uint8_t tooShort[10] = {};
        QVERIFY(BuildSelfDecryptor(source, "pw", tooShort, {observer}).failed());
        QVERIFY(!QFileInfo::exists(archivePathFor(source)));
    }
};

QTEST_GUILESS_MAIN(TestBuildSelfDecryptor)
#include "tst_buildselfdecryptor.moc"
