// SPDX-License-Identifier: GPL-3.0-or-later
#include "BuildSelfDecryptor.h"
#include "EngineFakes.h"
#include "FakeStub.h"
#include "UnpackArchive.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace obscurion;
using namespace obscurion::testing;

// Builds self-decrypting archives in a temporary folder and unpacks them again, to a file or to a
// stream, and checks the bytes, the errors and what is left on the disk. The builder and the
// unpacker get the same stub image, by which the unpacker recognises an archive. Observers and
// clocks made for the tests decide when progress is reported and when a job is stopped. A job that
// ends early must leave an earlier output file as it was.
class TestUnpackArchive : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Filled once in initTestCase, before the tests run. Building and unpacking must use the same
    // bytes, or the archive would be refused as a foreign file.
    std::vector<uint8_t> m_stub;
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Writes the plain bytes to a file called name and returns the path of the archive built from
    // it; an empty string means that writing or building failed. Using a name again replaces the
    // earlier source, so the tests pick names of their own.
    QString makeArchive(const QString &name, const QByteArray &plain, const QByteArray &password)
    {
        const QString source = path(name);
        if (!writeAll(source, plain))
            return {};
        ProgressObserver quiet;
        if (!BuildSelfDecryptor(source, password, m_stub, {quiet}).ok())
            return {};
        return archivePathFor(source);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_stub = markedStubImage();
    }

    void restoresWhatTheBuilderWrote_data()
    {
        QTest::addColumn<qsizetype>("length");
        QTest::addColumn<QByteArray>("password");
        QTest::newRow("empty payload") << qsizetype(0) << QByteArray("Lanterns");
        QTest::newRow("one byte") << qsizetype(1) << QByteArray("Lanterns");
        // Three full blocks and a rest of 17 bytes, so the last block is a partial one.
        QTest::newRow("several blocks") << qsizetype(3 * EngineBlockSize + 17) << QByteArray("pw");
        // The length is given because the first byte is zero; without it the password would end
        // there and be empty.
        QTest::newRow("all codes in the password")
            << qsizetype(5000) << QByteArray("\x00\x81\xff\x9d", 4);
    }

    void restoresWhatTheBuilderWrote()
    {
        QFETCH(qsizetype, length);
        QFETCH(QByteArray, password);
        const QByteArray plain = patternBytes(length, 5);
        const QString archive = makeArchive(QStringLiteral("source"), plain, password);
        QVERIFY(!archive.isEmpty());
        const QString output = path(QStringLiteral("restored"));
        // The rows share one output name. Removing the file first makes sure that what is found
        // below was written by this row, which matters for the empty payload too: it must still
        // produce a file.
        QFile::remove(output);
        ProgressObserver quiet;
        QVERIFY(UnpackArchive(archive, output, password, m_stub, {quiet}).ok());
        QVERIFY(QFileInfo::exists(output));
        QVERIFY(readAll(output) == plain);
    }

    void aStreamGetsThePlainBytesInOrder_data()
    {
        QTest::addColumn<QString>("end"); // "done", "sink fails", "stopped"
        QTest::newRow("done") << "done";
        QTest::newRow("the stream fails at its second block") << "sink fails";
        QTest::newRow("stopped after the first block") << "stopped";
    }

    void aStreamGetsThePlainBytesInOrder()
    {
        QFETCH(QString, end);
        const QByteArray plain = patternBytes(3 * EngineBlockSize + 9, 4);
        const QString archive = makeArchive(QStringLiteral("streamed"), plain, "pw");
        QVERIFY(!archive.isEmpty());
        QByteArray received;
        int blocks = 0;
        const ByteSink sink = [&](std::span<const uint8_t> data) -> Status {
            // The count goes up only after a block is accepted, so this fails on the second call
            // and leaves blocks at 1, the same number as in the stopped case.
            if (end == "sink fails" && blocks == 1)
                return EngineError{ErrorNumber::DeviceIo, QStringLiteral("Broken pipe")};
            ++blocks;
            received.append(reinterpret_cast<const char *>(data.data()), qsizetype(data.size()));
            return {};
        };
        RecordingObserver observer;
        // The stop is asked for at the first poll after a block has been delivered, so the result
        // does not depend on how many polls came before it.
        observer.stopAtPoll = [&](int) { return end == "stopped" && blocks > 0; };
        // Starts as Archive, so that Output at the end can only have been set by the failing call.
        UnpackSide side = UnpackSide::Archive;
        const Status s = UnpackArchive(archive, sink, "pw", m_stub, {observer}, side);
        if (end == "done") {
            QVERIFY(s.ok());
            QVERIFY(received == plain);
            return;
        }
        // What the stream took stays taken: the bytes before the end, in order.
        QCOMPARE(blocks, 1);
        QVERIFY(!received.isEmpty() && received.size() < plain.size());
        QVERIFY(received == plain.left(received.size()));
        // A stop and a failure are different results: a stop is asked of the status by wasStopped
        // and is not looked at as an error.
        if (end == "stopped") {
            QVERIFY(s.wasStopped());
            return;
        }
        QVERIFY(s.failed());
        // The error of the sink must come through unchanged and be put down to the output side.
        QCOMPARE(s.error().description, QStringLiteral("Broken pipe"));
        QCOMPARE(side, UnpackSide::Output);
    }

    void aWrongPasswordGivesTheRightLength()
    {
        const QByteArray plain = patternBytes(777, 6);
        const QString archive = makeArchive(QStringLiteral("wrong"), plain, "right");
        const QString output = path(QStringLiteral("wrong.out"));
        ProgressObserver quiet;
        // A wrong password is not an error: the call succeeds and gives 777 bytes, just not the
        // right ones. Callers cannot tell from the status whether the password was correct.
        QVERIFY(UnpackArchive(archive, output, "wrong", m_stub, {quiet}).ok());
        const QByteArray got = readAll(output);
        QCOMPARE(got.size(), plain.size());
        QVERIFY(got != plain);
    }

    void rejectsFilesWithoutTheStub_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("empty") << QByteArray();
        // One byte short of the place where the payload begins.
        QTest::newRow("shorter than the stub") << patternBytes(PayloadOffset - 1, 91);
        QByteArray otherStub = patternBytes(PayloadOffset + 10, 91);
        const qsizetype last = qsizetype(PayloadOffset) - 1;
        // XOR with 1 is sure to change the byte, whatever its value. The file is long enough, so
        // the refusal must come from comparing contents right up to the last stub byte.
        otherStub[last] = char(otherStub[last] ^ 1);
        QTest::newRow("last stub byte differs") << otherStub;
        QTest::newRow("text") << QByteArray(20000, 'a');
    }

    void rejectsFilesWithoutTheStub()
    {
        QFETCH(QByteArray, contents);
        const QString archive = path(QStringLiteral("not an archive"));
        QVERIFY(writeAll(archive, contents));
        const QString output = path(QStringLiteral("never"));
        ProgressObserver quiet;
        // Starts with the opposite of the expected value, so that a call which leaves it alone is
        // noticed.
        UnpackSide side = UnpackSide::Output;
        const Status s = UnpackArchive(archive, output, "pw", m_stub, {quiet}, side);
        QVERIFY(s.failed());
        QCOMPARE(s.error().number, ErrorNumber::BadFileFormat);
        QCOMPARE(s.error().description,
                 QStringLiteral("not a self-decrypting archive of this program"));
        QCOMPARE(side, UnpackSide::Archive);
        QVERIFY(!QFileInfo::exists(output));
    }

    void failuresNameTheirFile()
    {
        ProgressObserver quiet;
        UnpackSide side = UnpackSide::Output;
        Status missing = UnpackArchive(path(QStringLiteral("absent")), path(QStringLiteral("o")),
                                       "pw", m_stub, {quiet}, side);
        QVERIFY(missing.failed());
        QCOMPARE(missing.error().number, ErrorNumber::FileNotFound);
        QCOMPARE(side, UnpackSide::Archive);

        const QString archive = makeArchive(QStringLiteral("fine"), "abc", "pw");
        // side still holds Archive from the first half, so this call has to change it.
        Status unwritable = UnpackArchive(archive, path(QStringLiteral("no/such/folder/out")), "pw",
                                          m_stub, {quiet}, side);
        QVERIFY(unwritable.failed());
        QCOMPARE(side, UnpackSide::Output);
    }

    void progressFollowsTheClock()
    {
        const qsizetype length = 2 * EngineBlockSize + 5;
        const QString archive =
            makeArchive(QStringLiteral("progress"), patternBytes(length, 8), "pw");
        FakeClock clock;
        // Each look at the clock finds a new second, so no report is held back for coming too soon
        // after the last.
        clock.second = [](int read) { return read + 1; };
        RecordingObserver observer;
        QVERIFY(UnpackArchive(archive, path(QStringLiteral("progress.out")), "pw", m_stub,
                              {observer, clock})
                    .ok());
        // Two blocks and 5 bytes make three pieces, yet there are four reports: the first comes at
        // 1 byte done, before a block is complete, and the last at the full length.
        QCOMPARE(observer.updates.size(), 4);
        QCOMPARE(observer.updates.first().done, 1);
        QCOMPARE(observer.updates.last().done, length);
        for (const ProgressCall &call : observer.updates) {
            QCOMPARE(call.total, length);
            QCOMPARE(call.kind, JobKind::Cipher);
        }

        // A clock that stays in second 0 never reports.
        RecordingObserver quietClock;
        FakeClock stopped;
        QVERIFY(UnpackArchive(archive, path(QStringLiteral("progress.out")), "pw", m_stub,
                              {quietClock, stopped})
                    .ok());
        QVERIFY(quietClock.updates.isEmpty());
    }

    void stopWritesNoOutput_data()
    {
        QTest::addColumn<bool>("earlier");
        QTest::addColumn<bool>("atPoll");
        QTest::newRow("at a report, nothing before") << false << false;
        QTest::newRow("at a report, earlier file stays") << true << false;
        QTest::newRow("between blocks, earlier file stays") << true << true;
    }

    void stopWritesNoOutput()
    {
        QFETCH(bool, earlier);
        QFETCH(bool, atPoll);
        const QString archive =
            makeArchive(QStringLiteral("stop"), patternBytes(3 * EngineBlockSize, 9), "pw");
        QDir scratch(path(QStringLiteral("stopdir")));
        // The rows share this folder, and the count of files at the end is right only if it starts
        // empty.
        scratch.removeRecursively();
        QVERIFY(QDir().mkpath(scratch.path()));
        const QString output = scratch.filePath(QStringLiteral("out"));
        if (earlier)
            QVERIFY(writeAll(output, "earlier"));
        FakeClock clock;
        // The clock has to move on, since with a standing clock no report would come and
        // stopAtUpdate would never be asked.
        clock.second = [](int read) { return read + 1; };
        RecordingObserver observer;
        if (atPoll)
            observer.stopAtPoll = [](int n) { return n == 4; };
        else
            observer.stopAtUpdate = [](const ProgressCall &c) { return c.done > 1; };
        QVERIFY(UnpackArchive(archive, output, "pw", m_stub, {observer, clock}).wasStopped());
        QCOMPARE(QFileInfo::exists(output), earlier);
        if (earlier)
            QCOMPARE(readAll(output), QByteArray("earlier"));
        // No temporary file is left behind.
        QCOMPARE(scratch.entryList(QDir::Files | QDir::Hidden).size(), earlier ? 1 : 0);
    }

    // A job that starts on the output while the archive is unpacked keeps its file: the
    // unpacked copy is not put in its place, where the job's work would be lost.
    void aJobThatTakesTheOutputMeanwhileKeepsIt()
    {
        const QString archive =
            makeArchive(QStringLiteral("meanwhile"), patternBytes(2 * EngineBlockSize, 3), "pw");
        QDir scratch(path(QStringLiteral("meanwhiledir")));
        QVERIFY(QDir().mkpath(scratch.path()));
        const QString output = scratch.filePath(QStringLiteral("out"));
        QVERIFY(writeAll(output, "the job's file"));

        // Uses the status text as its signal for the moment just before the output is put in
        // place. The text must match exactly; if the engine words it differently, no job starts
        // and the check of observer.job fails.
        class JobStartsAtTheEnd final : public ProgressObserver
        {
        public:
            QString target;
            // Holding the file here keeps it open until the test ends, so the engine finds it in
            // use when it tries to replace it.
            std::unique_ptr<RandomAccessFile> job;
            void status(const QString &text) override
            {
                // Opens the file once only, even if the same text is reported again.
                if (text != QLatin1String("Saving file...") || job)
                    return;
                Result<std::unique_ptr<RandomAccessFile>> opened =
                    FileSystem::native().open(target, OpenMode::ReadWrite);
                if (opened.ok())
                    job = std::move(opened.value());
            }
        } observer;
        observer.target = output;
        const Status s = UnpackArchive(archive, output, "pw", m_stub, {observer});
        QVERIFY(observer.job);
        QVERIFY(s.failed());
        // The unpacking itself went well; it is the last step that is refused. The job's file
        // keeps its contents, and the unpacked copy is removed from the folder.
        QCOMPARE(s.error().number, ErrorNumber::FileInUse);
        QCOMPARE(readAll(output), QByteArray("the job's file"));
        QCOMPARE(scratch.entryList(QDir::Files | QDir::Hidden), QStringList{"out"});
    }
};

QTEST_GUILESS_MAIN(TestUnpackArchive)
#include "tst_unpackarchive.moc"
