// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineFakes.h"
#include "FakeByteTotal.h"
#include "RuntimeRandom.h"
#include "ShredFile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>

using namespace obscurion;
using namespace obscurion::testing;

namespace {

/// The overwrite bytes as the generator defines them, one draw per byte.
QByteArray referencePattern(qsizetype n)
{
    // A new generator, reset to the same number, gives the same bytes at every call, so references
    // of different lengths share their beginning.
    RuntimeRandom random;
    random.reset(RuntimeRandom::ResetNumber);
    QByteArray bytes(n, Qt::Uninitialized);
    // A draw of 0.5 gives 128. The value goes through int first, so that values above 127 keep
    // their bit pattern in a signed char.
    for (qsizetype p = 0; p < n; ++p)
        bytes[p] = char(int(std::floor(random.draw() * 256.0)));
    return bytes;
}

/// What the file held just before its removal, rebuilt from the recorded writes.
QByteArray contentAtRemoval(const RecordingFileSystem &files, const QByteArray &before)
{
    QByteArray content = before;
    for (const auto &e : files.events) {
        // Stops at the first removal, so nothing recorded later can change the result.
        if (e.kind == RecordingFileSystem::Event::Remove)
            break;
        if (e.kind == RecordingFileSystem::Event::Write)
            content.replace(e.offset, e.bytes.size(), e.bytes);
    }
    return content;
}

} // namespace

// Runs ShredFile on real files in a temporary folder and checks it through what the fakes
// recorded: the file system its events in order, the observer its phases, updates and polls, and
// the total the bytes counted. The recorders gather over calls, so each test makes its own. The
// folder is shared by all the tests, so files that a test leaves behind stay there for the next
// ones.
class TestShredFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void patternIsTheGeneratorsBytes()
    {
        // Three bytes more than a full period, to see the sequence begin again.
        const QByteArray expected = referencePattern(RuntimeRandom::Period + 3);
        const auto pattern = shredPattern();
        QCOMPARE(qsizetype(pattern.size()), qsizetype(RuntimeRandom::Period));
        QVERIFY(std::memcmp(pattern.data(), expected.constData(), pattern.size()) == 0);
        // The sequence has run through every state: it starts again.
        QCOMPARE(expected.right(3), expected.left(3));
        // A reference of only eight bytes equals the start of the long one, so a partly
        // overwritten file can be checked against a shorter reference.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(pattern.data()), 8).toHex(),
                 referencePattern(8).toHex());
    }

    void overwritesFlushesThenDeletes_data()
    {
        QTest::addColumn<qsizetype>("length");
        // The last length is five bytes longer than the pattern, so the overwrite has to start the
        // pattern again for its end. The 4 MiB pair has one length on the round number and one
        // three bytes past it.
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
        // The flush is its own phase, over the bytes not yet on the disk.
        QCOMPARE(observer.phases, (QList<PhaseCall>{{EnginePhase::Working, 0, length},
                                                    {EnginePhase::Flushing, 0, length},
                                                    {EnginePhase::Finishing, length, length}}));
        // Writes go in increasing order, then the flush, then the file gets a random name of
        // its name's length in its folder, and that name is removed.
        using Event = RecordingFileSystem::Event;
        // The end of the list is read backwards: the removal is last, the rename before it and the
        // sync before that. Everything earlier belongs to the overwrite.
        QCOMPARE(files.events.last().kind, Event::Remove);
        const Event &rename = files.events[files.events.size() - 2];
        QCOMPARE(rename.kind, Event::Rename);
        QCOMPARE(files.events.last().path, rename.path);
        QCOMPARE(QFileInfo(rename.path).path(), QFileInfo(file).path());
        QCOMPARE(QFileInfo(rename.path).fileName().size(), QStringLiteral("secret").size());
        QVERIFY(rename.path != file);
        QCOMPARE(files.events[files.events.size() - 3].kind, Event::Sync);
        // The offset at which the next write must begin. Comparing each write with it rules out
        // gaps, overlaps and writes out of order.
        int64_t next = 0;
        for (const auto &e : files.events.mid(0, files.events.size() - 3)) {
            // These two move written bytes towards the disk and may come between the writes, so
            // they do not advance the offset.
            if (e.kind == Event::StartWriting || e.kind == Event::WaitWritten)
                continue;
            QCOMPARE(e.kind, Event::Write);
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
        // Growing an empty file gives the length without writing 384 MiB of test data first.
        QVERIFY(writeAll(file, {}));
        QVERIFY(QFile::resize(file, length));
        RecordingFileSystem files;
        // The recorder need not hold the file's bytes in memory, so the checks below use each
        // event's length, not its bytes.
        files.keepWrittenBytes = false;
        CountingTotal total;
        RecordingObserver observer;
        QVERIFY(ShredFile(file, total, {observer, Clock::system(), files}).ok());
        using Event = RecordingFileSystem::Event;
        QList<std::pair<Event::Kind, int64_t>> flushes;
        // The end of what has been waited for so far. Only a wait moves it; a start gives no
        // assurance that the bytes have arrived.
        int64_t onDisk = 0;
        for (const Event &e : files.events) {
            if (e.kind == Event::Write) {
                // With nothing waited for, writes may reach 256 MiB; once the first 128 MiB are on
                // the disk they may reach 384 MiB.
                QVERIFY2(e.offset + e.length <= onDisk + 2 * stretch,
                         "written more than two stretches ahead of the disk");
                continue;
            }
            if (e.kind == Event::WaitWritten) {
                // Each wait must begin where the last one ended, so that no part of the file is
                // passed over.
                QCOMPARE(e.offset, onDisk);
                onDisk += e.length;
                // The final flush waits in ranges; record only where each kind of wait began.
                if (!flushes.isEmpty() && flushes.last().first == Event::WaitWritten &&
                    e.length < stretch)
                    continue;
            }
            flushes.append({e.kind, e.offset});
        }
        QCOMPARE(onDisk, length);
        // Each stretch is started once it is written, and the one before it is then waited for.
        // The start at 2 * stretch comes twice: the final flush begins at the first byte not yet
        // waited for and so covers the third stretch again, with the five bytes after it.
        QCOMPARE(flushes,
                 (QList<std::pair<Event::Kind, int64_t>>{{Event::StartWriting, 0},
                                                         {Event::StartWriting, stretch},
                                                         {Event::WaitWritten, 0},
                                                         {Event::StartWriting, 2 * stretch},
                                                         {Event::WaitWritten, stretch},
                                                         {Event::StartWriting, 2 * stretch},
                                                         {Event::WaitWritten, 2 * stretch},
                                                         {Event::Sync, 0},
                                                         {Event::Rename, 0},
                                                         {Event::Remove, 0}}));
    }

    // The flush and the deletion report and poll like the overwrite, so a display moves and
    // a Pause holds them; a stop answered there is not taken, for the file is done.
    void flushShowsItsProgressAndIgnoresStops()
    {
        // Longer than one stretch of 128 MiB but shorter than two, so no wait falls due during the
        // overwrite.
        const int64_t length = int64_t(200) << 20;
        const QString file = path(QStringLiteral("flushed"));
        QVERIFY(writeAll(file, {}));
        QVERIFY(QFile::resize(file, length));
        RecordingFileSystem files;
        files.keepWrittenBytes = false;
        CountingTotal total;
        FakeClock clock;
        clock.second = [](int read) { return read % 60 + 1; };
        RecordingObserver observer;
        // True from the report of the flushing phase until another phase follows. The list is
        // empty until the first phase is reported, and last() must not be called then.
        const auto flushing = [&] {
            return !observer.phases.isEmpty() &&
                   observer.phases.last().phase == EnginePhase::Flushing;
        };
        // -1 means that no poll or update has come during the flush yet; the callbacks below set
        // each value only once.
        int pollsBeforeFlush = -1;
        int updatesBeforeFlush = -1;
        observer.stopAtPoll = [&](int number) {
            if (pollsBeforeFlush < 0 && flushing())
                pollsBeforeFlush = number;
            // Asks for a stop at every poll of the flush, as the update callback does at every
            // update. The result must still be a plain success.
            return flushing();
        };
        observer.stopAtUpdate = [&](const ProgressCall &) {
            // The update being answered is already in the list, so size - 1 is its index and mid()
            // below starts with the flush's first update.
            if (updatesBeforeFlush < 0 && flushing())
                updatesBeforeFlush = int(observer.updates.size()) - 1;
            return flushing();
        };
        const Outcome<int64_t> shredded = ShredFile(file, total, {observer, clock, files});
        QVERIFY(shredded.ok());
        QVERIFY(!QFileInfo::exists(file));
        // The first stretch was only started, so the whole file is waited for at the end, in
        // 16 MiB ranges.
        const int64_t toFlush = length;
        QCOMPARE(observer.phases[1], (PhaseCall{EnginePhase::Flushing, 0, toFlush}));
        const QList<ProgressCall> flushed = observer.updates.mid(updatesBeforeFlush);
        // Rounds up to whole ranges of 16 MiB, which is 1 << 24 bytes: 200 MiB make 12.5 ranges,
        // so 13.
        const qsizetype ranges = qsizetype((toFlush + (int64_t(16) << 20) - 1) >> 24);
        QCOMPARE(flushed.size(), ranges);
        // Each update gives the end of its range: 16 MiB, 32 MiB and so on to 192 MiB, then 200
        // MiB, where min() cuts the last range short.
        for (qsizetype i = 0; i < flushed.size(); ++i)
            QCOMPARE(flushed[i].done, std::min(toFlush, (int64_t(i) + 1) * (int64_t(16) << 20)));
        QCOMPARE(flushed.last().total, toFlush);
        // A poll after every range, after the sync and before the deletion.
        QCOMPARE(observer.polls - pollsBeforeFlush, int(ranges) + 2);
    }

    void equalLengthsGetEqualBytes()
    {
        // One recorder for each file, so that the writes of the two can be compared.
        RecordingFileSystem a, b;
        CountingTotal total;
        RecordingObserver observer;
        QVERIFY(writeAll(path("one"), patternBytes(100, 1)));
        QVERIFY(writeAll(path("two"), patternBytes(100, 2)));
        QVERIFY(ShredFile(path("one"), total, {observer, Clock::system(), a}).ok());
        QVERIFY(ShredFile(path("two"), total, {observer, Clock::system(), b}).ok());
        // Both are rebuilt from nothing instead of from the old contents, which differ, so only
        // the bytes written are compared.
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
        // With no bytes to overwrite there is no progress to report, yet the file is deleted and
        // the call succeeds.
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
        // The first update passes and the second one stops the overwrite, so updates[1] below is
        // where it ended.
        observer.stopAtUpdate = [](const ProgressCall &c) { return c.done > 1; };
        const Outcome<int64_t> shredded = ShredFile(file, total, {observer, clock, files});
        QVERIFY(shredded.wasStopped());
        // The result and the total give the file's whole length, not the part overwritten, because
        // the file is gone either way.
        QCOMPARE(shredded.value(), length);
        QVERIFY(!QFileInfo::exists(file));
        QCOMPARE(total.sum, length);
        QCOMPARE(observer.updates[1].kind, JobKind::Shred);
        const int64_t stoppedAt = observer.updates[1].done;
        // The rest are the flush's, of the bytes written before the stop.
        QCOMPARE(observer.phases[1], (PhaseCall{EnginePhase::Flushing, 0, stoppedAt}));
        for (const ProgressCall &call : observer.updates.mid(2))
            QCOMPARE(call.total, stoppedAt);
        const QByteArray last = contentAtRemoval(files, before);
        // Here the position is a count of bytes: exactly that many hold the pattern, and the rest
        // still hold the old data when the file is removed.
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
        // The failure must come before the first write: the content is untouched and nothing is
        // counted.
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
        // Each row breaks only the way of deleting that it uses. Without removeThroughHandle the
        // file is renamed and removed by name; with it the open handle does the removal.
        files.failRemove = !throughHandle;
        files.removeThroughHandle = throughHandle;
        files.failRemoveThroughHandle = throughHandle;
        CountingTotal total;
        RecordingObserver observer;
        // Filled in beside the result, so that a failed call can still tell whether the data was
        // overwritten and what the file is called now.
        ShredDetails details;
        const Outcome<int64_t> shredded =
            ShredFile(file, total, {observer, Clock::system(), files}, details);
        QVERIFY(shredded.failed());
        // The user learns that the data is gone although the file is still there.
        QCOMPARE(shredded.error().description,
                 QStringLiteral("overwritten but not deleted: ") +
                     (throughHandle ? QStringLiteral("Access is denied.")
                                    : QStringLiteral("Permission denied")));
        // No read-only hint: the file was written.
        QVERIFY(shredded.error().number != ErrorNumber::PathFileAccess);
        QVERIFY(details.overwritten);
        if (throughHandle) {
            // Deletion through the handle leaves the name alone. Deletion by name comes after the
            // rename, so there the old name is gone and the bytes are found under nameNow.
            QCOMPARE(readAll(file), referencePattern(10));
        } else {
            // Named by the name it has now.
            QVERIFY(details.nameNow != file);
            QVERIFY(!QFileInfo::exists(file));
            QCOMPARE(readAll(details.nameNow), referencePattern(10));
        }
        // Bytes count only when the file is deleted, so an overwrite alone adds nothing.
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
        // Neither a removal by name nor anything after the handle's own removal may be recorded.
        QCOMPARE(kinds.count(RecordingFileSystem::Event::Remove), 0);
        QCOMPARE(kinds.last(), RecordingFileSystem::Event::RemoveWhenClosed);
        QVERIFY(kinds.indexOf(RecordingFileSystem::Event::Sync) <
                kinds.indexOf(RecordingFileSystem::Event::RemoveWhenClosed));
    }

    void renameNeverReplacesAFile()
    {
        // A one-letter name has few random names; every other one is taken, so the rename
        // must either find the free one or keep the file's name, and replace nothing.
        QTemporaryDir dir;
        // 62 names of one character. Each file holds its own letter, so a file replaced by the
        // rename would show the wrong content or be missing.
        const QString letters =
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
        for (const QChar c : letters)
            QVERIFY(writeAll(dir.filePath(c), QByteArray(1, c.toLatin1())));
        const QString file = dir.filePath("x");
        CountingTotal total;
        RecordingObserver observer;
        QVERIFY(ShredFile(file, total, {observer}).ok());
        for (const QChar c : letters) {
            if (c != QLatin1Char('x'))
                QCOMPARE(readAll(dir.filePath(c)), QByteArray(1, c.toLatin1()));
        }
        // 61 files remain whether x found a free name or kept its own, since it is deleted in both
        // cases.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), letters.size() - 1);
    }

    void totalThatFailsIsReportedAfterTheDeletion()
    {
        const QString file = path(QStringLiteral("counted"));
        QVERIFY(writeAll(file, "abc"));
        CountingTotal total;
        // The total is added to last, so its error reaches the caller when the file can no longer
        // be kept.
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
