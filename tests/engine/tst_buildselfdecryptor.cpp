// SPDX-License-Identifier: GPL-3.0-or-later
#include "BuildSelfDecryptor.h"
#include "EngineFakes.h"
#include "UnpackArchive.h"

#include <QTemporaryDir>
#include <QTest>

using namespace obscurion;
using namespace obscurion::testing;

class TestBuildSelfDecryptor : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::vector<uint8_t> m_stub;
    QString path(const QString &name) const { return m_dir.filePath(name); }

    Status build(const QString &source, const QByteArray &password, ProgressObserver &observer,
                 const Clock &clock = Clock::system())
    {
        return BuildSelfDecryptor(source, password, m_stub, {observer, clock});
    }

private slots:
    void initTestCase()
    {
        const QByteArray stub = patternBytes(PayloadOffset, 77);
        m_stub.assign(stub.begin(), stub.end());
    }

    void layout_data()
    {
        QTest::addColumn<qsizetype>("length");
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
        QCOMPARE(archive.size(), PayloadOffset + length);
        QVERIFY(archive.left(PayloadOffset) ==
                QByteArray(reinterpret_cast<const char *>(m_stub.data()), PayloadOffset));
        QVERIFY(readAll(source) == plain);

        // The payload is what the file cipher makes of a copy.
        const QString copy = path(QStringLiteral("copy"));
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
        QCOMPARE(observer.statuses, QStringList({"PasStrength 100% done...", "Loading File...",
                                                 "Creating EXE file..."}));
    }

    void exeGetsASecondExe()
    {
        const QString source = path(QStringLiteral("tool.exe"));
        QVERIFY(writeAll(source, "MZ"));
        RecordingObserver observer;
        QVERIFY(build(source, "pw", observer).ok());
        QCOMPARE(QFileInfo(path(QStringLiteral("tool.exe.exe"))).size(), PayloadOffset + 2);
    }

    void replacesALongerArchive()
    {
        const QString source = path(QStringLiteral("short"));
        QVERIFY(writeAll(source, "12345"));
        QVERIFY(writeAll(archivePathFor(source), QByteArray(100000, 'x')));
        RecordingObserver observer;
        QVERIFY(build(source, "pw", observer).ok());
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
        QFile::remove(archive);
        if (earlier)
            QVERIFY(writeAll(archive, "earlier"));
        FakeClock clock;
        clock.second = [](int read) { return read + 1; };
        RecordingObserver observer;
        observer.stopAtUpdate = [](const ProgressCall &c) { return c.done > 1; };
        QVERIFY(build(source, "pw", observer, clock).wasStopped());
        QCOMPARE(QFileInfo::exists(archive), earlier);
        if (earlier)
            QCOMPARE(readAll(archive), QByteArray("earlier"));
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).filter("big").size(),
                 earlier ? 2 : 1);
    }

    void failedWriteKeepsTheEarlierArchive()
    {
        const QString source = path(QStringLiteral("failing"));
        QVERIFY(writeAll(source, patternBytes(3 * EngineBlockSize)));
        QVERIFY(writeAll(archivePathFor(source), "earlier"));
        RecordingFileSystem files;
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

    void sourceThatGrowsWritesNoArchive()
    {
        const QString source = path(QStringLiteral("growing"));
        QVERIFY(writeAll(source, patternBytes(6 * EngineBlockSize)));
        QVERIFY(writeAll(archivePathFor(source), "earlier"));
        RecordingFileSystem files;
        files.afterWrite = [&](int number) {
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
        QVERIFY(BuildSelfDecryptor(source, "pw", m_stub, {observer}).ok());
        const QString archive = archivePathFor(source);
        const QByteArray archiveBytes = readAll(archive);
        const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);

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
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before);
    }

    void missingSourceAndDamagedStub()
    {
        RecordingObserver observer;
        Status missing = build(path(QStringLiteral("nothing here")), "pw", observer);
        QVERIFY(missing.failed());
        QCOMPARE(missing.error().number, 53);

        const QString source = path(QStringLiteral("src"));
        QVERIFY(writeAll(source, "abc"));
        const uint8_t tooShort[10] = {};
        QVERIFY(BuildSelfDecryptor(source, "pw", tooShort, {observer}).failed());
        QVERIFY(!QFileInfo::exists(archivePathFor(source)));
    }
};

QTEST_GUILESS_MAIN(TestBuildSelfDecryptor)
#include "tst_buildselfdecryptor.moc"
