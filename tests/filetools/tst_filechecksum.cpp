// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineFakes.h"
#include "FakeByteTotal.h"
#include "FileChecksum.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace obscurion;
using namespace obscurion::testing;

namespace {
// Checks the four-lane XOR checksum of a file against fixed examples and against a slow reference
// that takes one byte at a time. The reference XORs byte i into lane i % 4 and joins the lanes as
// upper-case hex without leading zeros, so no data gives 0/0/0/0. Most tests write a file into a
// temporary folder, run FileChecksum with a recording observer and a counting total, then compare
// text, length, phases and errors. ChecksumAhead is held to the results of FileChecksum over the
// same list of names.
QString referenceChecksum(const QByteArray &data)
{
    uint8_t lanes[4] = {0, 0, 0, 0};
    for (qsizetype i = 0; i < data.size(); ++i)
        lanes[i % 4] ^= uint8_t(data[i]);
    QStringList parts;
    for (uint8_t l : lanes)
        parts << QString::number(l, 16).toUpper();
    return parts.join('/');
}
} // namespace

class TestFileChecksum : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Writes the data under one fixed name, so each call replaces the file of the call before. A
    // failed write comes back as an error, which makes the caller's check fail instead of summing
    // old bytes.
    Outcome<Checksum> checksumOf(const QByteArray &data, CountingTotal &total)
    {
        const QString file = path(QStringLiteral("data"));
        if (!writeAll(file, data))
            return EngineError{0, QStringLiteral("could not write the test file")};
        RecordingObserver observer;
        return FileChecksum(file, total, {observer});
    }

private slots:
    void examples_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("text");
        QTest::newRow("one group") << QByteArray::fromHex("01020304") << "1/2/3/4";
        // Equal groups cancel in every lane, since x ^ x is 0.
        QTest::newRow("two equal groups") << QByteArray::fromHex("0102030401020304") << "0/0/0/0";
        QTest::newRow("no leading zeros") << QByteArray::fromHex("FF10000A") << "FF/10/0/A";
        QTest::newRow("empty") << QByteArray() << "0/0/0/0";
        // The fifth byte falls into the first lane again: 01 ^ 05 = 4, and the other lanes keep 2,
        // 3 and 4.
        QTest::newRow("last group of one byte") << QByteArray::fromHex("0102030405") << "4/2/3/4";
        // 01 ^ AA = AB, 02 ^ BB = B9 and 03 ^ CC = CF; the fourth lane gets no second byte and
        // stays 4.
        QTest::newRow("last group of three bytes")
            << QByteArray::fromHex("01020304AABBCC") << "AB/B9/CF/4";
    }

    void examples()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, text);
        CountingTotal total;
        const Outcome<Checksum> sum = checksumOf(data, total);
        QVERIFY(sum.ok());
        QCOMPARE(sum.value().text(), text);
        QCOMPARE(sum.value().length, data.size());
        QCOMPARE(total.sum, data.size());
    }

    void largeFilesAcrossBlocks_data()
    {
        QTest::addColumn<qsizetype>("length");
        // 31 bytes end in a group of three and 33 in a group of one. The other two lengths run
        // past one block and past three blocks, so the lanes must carry over from block to block.
        for (qsizetype n : {qsizetype(31), qsizetype(33), qsizetype(EngineBlockSize + 3),
                            qsizetype(3 * EngineBlockSize + 7)})
            QTest::newRow(qPrintable(QString::number(n))) << n;
    }

    void largeFilesAcrossBlocks()
    {
        QFETCH(qsizetype, length);
        const QByteArray data = patternBytes(length, 5);
        CountingTotal total;
        QCOMPARE(checksumOf(data, total).value().text(), referenceChecksum(data));
    }

    void readOnlyFileIsChecksummed()
    {
        const QString file = path(QStringLiteral("readonly"));
        QVERIFY(writeAll(file, QByteArray::fromHex("FF10000A")));
        // Made immutable only after the write, which the attribute would refuse. The checksum must
        // manage with read access alone.
        ImmutableFile immutable(file);
        if (!immutable.ok())
            QSKIP("chattr +i is not available on this file system");
        CountingTotal total;
        RecordingObserver observer;
        QCOMPARE(FileChecksum(file, total, {observer}).value().text(), QStringLiteral("FF/10/0/A"));
    }

    void unopenableFileFailsAndCountsNothing()
    {
        CountingTotal total;
        RecordingObserver observer;
        const Outcome<Checksum> sum =
            FileChecksum(path(QStringLiteral("missing")), total, {observer});
        QVERIFY(sum.failed());
        QCOMPARE(sum.error().number, 53);
        QCOMPARE(total.sum, 0);
    }

    void reportsTheFirstPositionOfTheGroup()
    {
        const QString file = path(QStringLiteral("eight"));
        QVERIFY(writeAll(file, "abcdefgh"));
        FakeClock clock;
        // The second follows the number of readings, so the updates do not depend on how fast the
        // test runs.
        clock.second = [](int read) { return read + 1; };
        RecordingObserver observer;
        CountingTotal total;
        (void)FileChecksum(file, total, {observer, clock});
        QCOMPARE(observer.updates.size(), 2);
        // Positions count from 1 and name the first byte of a group: the two groups of the eight
        // bytes start at 1 and 5.
        QCOMPARE(observer.updates[0].done, 1);
        QCOMPARE(observer.updates[1].done, 5); // 5 / 8 shows 62%
        QCOMPARE(observer.updates[1].kind, JobKind::Checksum);
        QCOMPARE(observer.statuses, QStringList{"Loading file..."});
        QCOMPARE(observer.phases,
                 (QList<PhaseCall>{{EnginePhase::Working, 0, 8}, {EnginePhase::Finishing, 8, 8}}));
    }

    // The checksums made ahead are FileChecksum's: text, error and the length counted, for
    // small, empty and large files, a missing one, a folder, a file named twice, and names
    // offered but skipped or taken out of turn.
    void aheadGivesWhatFileChecksumGives()
    {
        QTemporaryDir dir;
        const auto at = [&](const QString &name) { return dir.filePath(name); };
        QStringList names;
        // Lengths run from 0 to 4087 bytes: i = 67 gives 4087, and i = 68 wraps to 4148 - 4100 =
        // 48. The seed i makes the contents differ too, so results given to the wrong name would
        // show.
        for (int i = 0; i < 70; ++i) {
            const QString name = QStringLiteral("small-%1").arg(i, 2, 10, QLatin1Char('0'));
            QVERIFY(writeAll(at(name), patternBytes(i * 61 % 4100, uint32_t(i))));
            names << name;
        }
        QVERIFY(writeAll(at(QStringLiteral("empty")), {}));
        QVERIFY(writeAll(at(QStringLiteral("one block")), patternBytes(EngineBlockSize, 3)));
        QVERIFY(writeAll(at(QStringLiteral("large")), patternBytes(3 * EngineBlockSize + 5, 4)));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        // Each index counts the names inserted before it, so these must stay in rising order. The
        // list ends up with 76 names, and small-05 stands in it at 5 and again at 60.
        names.insert(10, QStringLiteral("empty"));
        names.insert(20, QStringLiteral("one block"));
        names.insert(30, QStringLiteral("large"));
        names.insert(40, QStringLiteral("missing"));
        names.insert(50, QStringLiteral("folder"));
        names.insert(60, QStringLiteral("small-05"));

        // Turns a success or a failure into one string, so a single list comparison covers both.
        const auto describe = [](const Outcome<Checksum> &sum) {
            return sum.ok() ? sum.value().text() : sum.error().description;
        };
        QStringList expected;
        CountingTotal expectedTotal;
        for (const QString &name : names) {
            RecordingObserver observer;
            expected << describe(FileChecksum(at(name), expectedTotal, {observer}));
        }

        // -1 matches no index, so that pass asks for every name; the other pass offers number 25
        // but never asks for it.
        for (const int skip : {-1, 25}) {
            ChecksumAhead ahead;
            CountingTotal total;
            QStringList got;
            size_t offered = 0;
            for (qsizetype i = 0; i < names.size(); ++i) {
                // Before file i is asked for, it and up to ChecksumAhead::Files names after it
                // have been offered. The counter lives outside the outer loop, so each place in
                // the list is offered once.
                for (; offered < std::min(size_t(names.size()), size_t(i) + 1 + ChecksumAhead::Files);
                     ++offered)
                    ahead.offer(at(names[qsizetype(offered)]));
                RecordingObserver observer;
                if (i == skip) {
                    got << expected[i]; // never asked; the next one is taken past it
                    continue;
                }
                const Outcome<Checksum> sum = ahead.checksum(at(names[i]), total, {observer});
                got << describe(sum);
                // Phases are looked at only after a success, as first() and last() need a list
                // that is not empty.
                if (sum.ok()) {
                    QCOMPARE(observer.phases.first().phase, EnginePhase::Working);
                    QCOMPARE(observer.phases.last().phase, EnginePhase::Finishing);
                }
            }
            QCOMPARE(got, expected);
            // A skipped file adds nothing to the total, so the sums can agree only in the pass
            // without a skip.
            if (skip < 0)
                QCOMPARE(total.sum, expectedTotal.sum);
        }
    }

    void stopListsWhatWasReadAndCountsTheWholeLength()
    {
        const QByteArray data = patternBytes(3 * EngineBlockSize, 8);
        const QString file = path(QStringLiteral("stopped"));
        QVERIFY(writeAll(file, data));
        FakeClock clock;
        // Changes at every reading and stays within 1 to 60.
        clock.second = [](int read) { return read % 60 + 1; };
        RecordingObserver observer;
        // Lets the update at position 1 pass and stops at the first one after it.
        observer.stopAtUpdate = [](const ProgressCall &c) { return c.done > 1; };
        CountingTotal total;
        const Outcome<Checksum> sum = FileChecksum(file, total, {observer, clock});
        QVERIFY(sum.wasStopped());
        // The position is that of the group's first byte, counted from 1, so the group ends three
        // further on: an update at 5 means 8 bytes were read.
        const int64_t readBytes = observer.updates.last().done + 3;
        QCOMPARE(sum.value().text(), referenceChecksum(data.left(readBytes)));
        // The total takes the whole length even though the checksum covers only the part read.
        QCOMPARE(total.sum, data.size());
    }
};

QTEST_GUILESS_MAIN(TestFileChecksum)
#include "tst_filechecksum.moc"
