// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineFakes.h"
#include "FakeByteTotal.h"
#include "RuntimeRandom.h"
#include "ShredFile.h"

#include <QTemporaryDir>
#include <QTest>
#include <cstring>

using namespace obscurion;
using namespace obscurion::testing;

namespace {

/// The overwrite bytes as the generator defines them, one draw per byte.
QByteArray referencePattern(qsizetype n)
{
    RuntimeRandom random;
    random.reset(RuntimeRandom::ResetNumber);
    QByteArray bytes(n, Qt::Uninitialized);
    for (qsizetype p = 0; p < n; ++p)
        bytes[p] = char(int(std::floor(random.draw() * 256.0)));
    return bytes;
}

/// What the file held just before its removal, rebuilt from the recorded writes.
QByteArray contentAtRemoval(const RecordingFileSystem &files, const QByteArray &before)
{
    QByteArray content = before;
    for (const auto &e : files.events) {
        if (e.kind == RecordingFileSystem::Event::Remove)
            break;
        if (e.kind == RecordingFileSystem::Event::Write)
            content.replace(e.offset, e.bytes.size(), e.bytes);
    }
    return content;
}

} // namespace

class TestShredFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void patternIsTheGeneratorsBytes()
    {
        const QByteArray expected = referencePattern(RuntimeRandom::Period + 3);
        const auto pattern = shredPattern();
        QCOMPARE(qsizetype(pattern.size()), qsizetype(RuntimeRandom::Period));
        QVERIFY(std::memcmp(pattern.data(), expected.constData(), pattern.size()) == 0);
        // The sequence has run through every state: it starts again.
        QCOMPARE(expected.right(3), expected.left(3));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(pattern.data()), 8).toHex(),
                 referencePattern(8).toHex());
    }

    void overwritesFlushesThenDeletes_data()
    {
        QTest::addColumn<qsizetype>("length");
        for (qsizetype n : {qsizetype(10), qsizetype(4) << 20, (qsizetype(4) << 20) + 3,
                            qsizetype(RuntimeRandom::Period) + 5})
            QTest::newRow(qPrintable(QString::number(n))) << n;
    }

    void overwritesFlushesThenDeletes()
    {
        QFETCH(qsizetype, length);
        const QString file = path(QStringLiteral("secret"));
        const QByteArray before = patternBytes(length, 9);
        QVERIFY(writeAll(file, before));
        RecordingFileSystem files;
        CountingTotal total;
        RecordingObserver observer;
        Outcome<int64_t> shredded = ShredFile(file, total, {observer, Clock::system(), files});
        QVERIFY(shredded.ok());
        QCOMPARE(shredded.value(), length);
        QVERIFY(!QFileInfo::exists(file));
        QCOMPARE(total.sum, length);
        QVERIFY(contentAtRemoval(files, before) == referencePattern(length));
        // The flush is its own phase, at the position the overwrite reached.
        QCOMPARE(observer.phases, (QList<PhaseCall>{{EnginePhase::Working, 0, length},
                                                    {EnginePhase::Flushing, length, length},
                                                    {EnginePhase::Finishing, length, length}}));
        // Writes go in increasing order, then one flush, then the removal.
        QCOMPARE(files.events.last().kind, RecordingFileSystem::Event::Remove);
        QCOMPARE(files.events[files.events.size() - 2].kind, RecordingFileSystem::Event::Sync);
        int64_t next = 0;
        for (const auto &e : files.events.mid(0, files.events.size() - 2)) {
            if (e.kind == RecordingFileSystem::Event::StartWriting ||
                e.kind == RecordingFileSystem::Event::WaitWritten)
                continue;
            QCOMPARE(e.kind, RecordingFileSystem::Event::Write);
            QCOMPARE(e.offset, next);
            next += e.bytes.size();
        }
    }

    // The overwrite may not run far ahead of the disk: the position it reports is the
    // disk's, give or take two stretches, and the final flush has little left to do.
    void overwriteStaysCloseToTheDisk()
    {
        constexpr int64_t stretch = int64_t(128) << 20;
        const int64_t length = 3 * stretch + 5;
        const QString file = path(QStringLiteral("large"));
        QVERIFY(writeAll(file, {}));
        QVERIFY(QFile::resize(file, length));
        RecordingFileSystem files;
        files.keepWrittenBytes = false;
        CountingTotal total;
        RecordingObserver observer;
        QVERIFY(ShredFile(file, total, {observer, Clock::system(), files}).ok());
        using Event = RecordingFileSystem::Event;
        QList<std::pair<Event::Kind, int64_t>> flushes;
        int64_t onDisk = 0;
        for (const Event &e : files.events) {
            if (e.kind == Event::Write) {
                QVERIFY2(e.offset + e.length <= onDisk + 2 * stretch,
                         "written more than two stretches ahead of the disk");
                continue;
            }
            flushes.append({e.kind, e.offset});
            if (e.kind == Event::WaitWritten) {
                QCOMPARE(e.offset, onDisk);
                QCOMPARE(e.length, stretch);
                onDisk += e.length;
            }
        }
        QCOMPARE(flushes,
                 (QList<std::pair<Event::Kind, int64_t>>{{Event::StartWriting, 0},
                                                         {Event::StartWriting, stretch},
                                                         {Event::WaitWritten, 0},
                                                         {Event::StartWriting, 2 * stretch},
                                                         {Event::WaitWritten, stretch},
                                                         {Event::Sync, 0},
                                                         {Event::Remove, 0}}));
    }

    void equalLengthsGetEqualBytes()
    {
        RecordingFileSystem a, b;
        CountingTotal total;
        RecordingObserver observer;
        QVERIFY(writeAll(path("one"), patternBytes(100, 1)));
        QVERIFY(writeAll(path("two"), patternBytes(100, 2)));
        QVERIFY(ShredFile(path("one"), total, {observer, Clock::system(), a}).ok());
        QVERIFY(ShredFile(path("two"), total, {observer, Clock::system(), b}).ok());
        QCOMPARE(contentAtRemoval(a, {}), contentAtRemoval(b, {}));
    }

    void emptyFile()
    {
        const QString file = path(QStringLiteral("empty"));
        QVERIFY(writeAll(file, {}));
        CountingTotal total;
        RecordingObserver observer;
        FakeClock clock;
        clock.second = [](int) { return 30; };
        QVERIFY(ShredFile(file, total, {observer, clock}).ok());
        QVERIFY(!QFileInfo::exists(file));
        QCOMPARE(total.sum, 0);
        QVERIFY(observer.updates.isEmpty());
    }

    void stopStillDeletesAndCountsTheWholeLength()
    {
        const qsizetype length = 12 << 20;
        const QString file = path(QStringLiteral("stopped"));
        const QByteArray before = patternBytes(length, 3);
        QVERIFY(writeAll(file, before));
        RecordingFileSystem files;
        CountingTotal total;
        FakeClock clock;
        clock.second = [](int read) { return read % 60 + 1; };
        RecordingObserver observer;
        observer.stopAtUpdate = [](const ProgressCall &c) { return c.done > 1; };
        const Outcome<int64_t> shredded = ShredFile(file, total, {observer, clock, files});
        QVERIFY(shredded.wasStopped());
        QCOMPARE(shredded.value(), length);
        QVERIFY(!QFileInfo::exists(file));
        QCOMPARE(total.sum, length);
        QCOMPARE(observer.updates.size(), 2);
        QCOMPARE(observer.updates[1].kind, JobKind::Shred);
        const int64_t stoppedAt = observer.updates[1].done;
        const QByteArray last = contentAtRemoval(files, before);
        QVERIFY(last.left(stoppedAt) == referencePattern(stoppedAt));
        QVERIFY(last.mid(stoppedAt) == before.mid(stoppedAt));
    }

    void readOnlyFileIsKept()
    {
        const QString file = path(QStringLiteral("readonly"));
        QVERIFY(writeAll(file, "keep"));
        ImmutableFile immutable(file);
        if (!immutable.ok())
            QSKIP("chattr +i is not available on this file system");
        CountingTotal total;
        RecordingObserver observer;
        Outcome<int64_t> shredded = ShredFile(file, total, {observer});
        QVERIFY(shredded.failed());
        QCOMPARE(shredded.error().number, 75);
        QCOMPARE(readAll(file), QByteArray("keep"));
        QCOMPARE(total.sum, 0);
    }

    void undeletableFileKeepsItsOverwrittenBytes_data()
    {
        QTest::addColumn<bool>("throughHandle");
        QTest::newRow("by name") << false;
        QTest::newRow("through the handle") << true;
    }

    void undeletableFileKeepsItsOverwrittenBytes()
    {
        QFETCH(bool, throughHandle);
        const QString file = path(QStringLiteral("undeletable"));
        QVERIFY(writeAll(file, "0123456789"));
        RecordingFileSystem files;
        files.failRemove = !throughHandle;
        files.removeThroughHandle = throughHandle;
        files.failRemoveThroughHandle = throughHandle;
        CountingTotal total;
        RecordingObserver observer;
        Outcome<int64_t> shredded = ShredFile(file, total, {observer, Clock::system(), files});
        QVERIFY(shredded.failed());
        // The user learns that the data is gone although the file is still there.
        QVERIFY2(shredded.error().description.startsWith(
                     QStringLiteral("overwritten but not deleted: ")),
                 qPrintable(shredded.error().description));
        QCOMPARE(shredded.error().number, 75);
        QCOMPARE(readAll(file), referencePattern(10));
        QCOMPARE(total.sum, 0);
    }

    void deletesThroughTheHandleThatOverwrote()
    {
        // Where the system can, the handle that overwrote the file deletes it: no other
        // program can open the file between the close and the delete.
        const QString file = path(QStringLiteral("through handle"));
        QVERIFY(writeAll(file, "0123456789"));
        RecordingFileSystem files;
        files.removeThroughHandle = true;
        CountingTotal total;
        RecordingObserver observer;
        QVERIFY(ShredFile(file, total, {observer, Clock::system(), files}).ok());
        QVERIFY(!QFileInfo::exists(file));
        QCOMPARE(total.sum, 10);
        QList<RecordingFileSystem::Event::Kind> kinds;
        for (const auto &e : files.events)
            kinds.append(e.kind);
        QCOMPARE(kinds.count(RecordingFileSystem::Event::Remove), 0);
        QCOMPARE(kinds.last(), RecordingFileSystem::Event::RemoveWhenClosed);
        QVERIFY(kinds.indexOf(RecordingFileSystem::Event::Sync) <
                kinds.indexOf(RecordingFileSystem::Event::RemoveWhenClosed));
    }

    void totalThatFailsIsReportedAfterTheDeletion()
    {
        const QString file = path(QStringLiteral("counted"));
        QVERIFY(writeAll(file, "abc"));
        CountingTotal total;
        total.fail = true;
        RecordingObserver observer;
        Outcome<int64_t> shredded = ShredFile(file, total, {observer});
        QVERIFY(shredded.failed());
        QCOMPARE(shredded.error().number, 13);
        QVERIFY(!QFileInfo::exists(file));
    }
};

QTEST_GUILESS_MAIN(TestShredFile)
#include "tst_shredfile.moc"
