// SPDX-License-Identifier: GPL-3.0-or-later
#include "TerminalProgress.h"

#include <QTest>

using namespace obscurion;
using namespace obscurion::cli;

namespace {

/// What a progress display wrote, against a clock the test moves.
struct Screen
{
    // One entry for each write, so the tests can count writes as well as read them.
    QStringList written;
    int64_t ms = 0;

    // The functions hold a pointer to this Screen, so it must outlive the display and stay where
    // it is. The tests therefore declare it outside the block in which the display lives.
    ProgressOutput output()
    {
        return {[this](const QString &text) { written.append(text); }, [this] { return ms; },
                [] { return 60; }};
    }
};

// True for text that ends in a line break and has no other control character. A carriage return or
// an escape sequence, as used to redraw a line, makes it false, and so does an empty string.
bool plain(const QString &line)
{
    if (!line.endsWith(QLatin1Char('\n')))
        return false;
    for (qsizetype i = 0; i + 1 < line.size(); ++i) {
        if (line.at(i).unicode() < 0x20 || line.at(i).unicode() == 0x7F)
            return false;
    }
    return true;
}

} // namespace

// Drives TerminalProgress through phase() and update() as an engine would, with time moving only
// when a test sets screen.ms. The display lives in an inner block and most checks come after it,
// because ending the display can write too: the bar wipes itself then. What is written depends on
// the display kind, the time passed and the phase, and each test varies these.
class TestTerminalProgress : public QObject
{
    Q_OBJECT

private slots:
    // With 80 of 1000 done each second, the lines come at 5 seconds (400, 40%) and 10 seconds
    // (800, 80%). The update at 11 seconds is too early for another, and Finishing adds none,
    // which leaves three with the flush.
    void linesComeNowAndThenForLongWork()
    {
        Screen screen;
        {
            TerminalProgress progress(ProgressDisplay::Lines, QStringLiteral("big.iso"),
                                      screen.output());
            progress.phase(EnginePhase::Working, 0, 1000);
            for (int second = 1; second <= 11; ++second) {
                screen.ms = second * 1000;
                QVERIFY(!progress.update(second * 80, 1000, JobKind::Shred));
            }
            // Flushing is told at once, without waiting for the interval.
            screen.ms = 11500;
            progress.phase(EnginePhase::Flushing, 1000, 1000);
            screen.ms = 12000;
            progress.phase(EnginePhase::Finishing, 1000, 1000);
        }
        QCOMPARE(screen.written.size(), 3);
        QVERIFY(screen.written[0].startsWith(QStringLiteral("obscurion-cli: big.iso: 40%, ")));
        QVERIFY(screen.written[1].startsWith(QStringLiteral("obscurion-cli: big.iso: 80%, ")));
        QCOMPARE(screen.written[2],
                 QStringLiteral("obscurion-cli: big.iso: 100%, Flushing to disk...\n"));
        for (const QString &line : screen.written)
            QVERIFY2(plain(line), qPrintable(line));
    }

    // Two seconds are less than the interval, and a change to Restoring does not force a line as
    // Flushing does.
    void shortWorkWritesNoLines()
    {
        Screen screen;
        {
            TerminalProgress progress(ProgressDisplay::Lines, QStringLiteral("small"),
                                      screen.output());
            progress.phase(EnginePhase::Working, 0, 100);
            screen.ms = 1000;
            QVERIFY(!progress.update(50, 100, JobKind::Cipher));
            screen.ms = 2000;
            progress.phase(EnginePhase::Restoring, 50, 100);
        }
        QCOMPARE(screen.written, QStringList());
    }

    void theBarShowsPositionsAndPhases()
    {
        Screen screen;
        {
            TerminalProgress progress(ProgressDisplay::Bar, QStringLiteral("f"), screen.output());
            progress.phase(EnginePhase::Working, 0, 100);
            screen.ms = 1000;
            QVERIFY(!progress.update(50, 100, JobKind::Shred));
            progress.phase(EnginePhase::Flushing, 100, 100);
        }
        QCOMPARE(screen.written.size(), 4);
        // The return at the start draws each state over the last. The percentage is padded to
        // three digits, so the bar stays in its column from 0% to 100%.
        QVERIFY(screen.written[0].startsWith(QStringLiteral("\rf   0% [--------------------]")));
        QVERIFY(screen.written[1].startsWith(QStringLiteral("\rf  50% [##########----------]")));
        QVERIFY(screen.written[2].startsWith(
            QStringLiteral("\rf 100% [####################] Flushing to disk...")));
        // The bar is wiped at the end.
        QVERIFY(screen.written[3].trimmed().isEmpty());
    }

    void theBarShowsTheJobsShare()
    {
        Screen screen;
        {
            TerminalProgress progress(ProgressDisplay::Bar, QStringLiteral("f"), screen.output());
            // 3 MiB of a 4 MiB job were done before this 1 MiB file. Half of the file makes 3.5
            // MiB, while the bar itself still shows the file's own 50%.
            progress.setJob(3 << 20, 4 << 20);
            progress.phase(EnginePhase::Working, 0, 1 << 20);
            screen.ms = 1000;
            QVERIFY(!progress.update(1 << 19, 1 << 20, JobKind::Checksum));
            QCOMPARE(progress.fileLength(), 1 << 20);
        }
        // A narrow bar keeps the end of the label, where the job's share is.
        QVERIFY2(screen.written[1].contains(QStringLiteral("MiB]  50% [##########----------]")),
                 qPrintable(screen.written[1]));
        // 7 << 19 is 3.5 MiB, or 87.5% of 4 MiB; the share is rounded down.
        QCOMPARE(TerminalProgress::jobLabel(QStringLiteral("f"), 7 << 19, 4 << 20),
                 QStringLiteral("f [job 87% of 4.0 MiB]"));
        // A job of length 0 has no share to work out, so the label stays bare.
        QCOMPARE(TerminalProgress::jobLabel(QStringLiteral("f"), 5, 0), QStringLiteral("f"));
    }

    void manySmallFilesShowALineNowAndThen()
    {
        Screen screen;
        // Shared by the displays of all 120 files. Each display lives for 50 ms, so without a
        // common pace none would reach the interval.
        TerminalProgress::JobPace pace;
        for (int file = 0; file < 120; ++file) {
            TerminalProgress progress(ProgressDisplay::Lines, QStringLiteral("f%1").arg(file),
                                      screen.output());
            progress.setJob(file * 10, 1200, &pace);
            progress.phase(EnginePhase::Working, 0, 10);
            screen.ms += 50;
            QVERIFY(!progress.update(10, 10, JobKind::Checksum));
        }
        // 6 seconds of files of a twentieth of a second each: one line after 5 seconds.
        QCOMPARE(screen.written.size(), 1);
        // The update of f99 comes at 100 * 50 = 5000 ms. By then 99 * 10 + 10 = 1000 of 1200 are
        // done, which is 83%.
        QVERIFY2(screen.written[0].startsWith(QStringLiteral("obscurion-cli: f99 [job 83% of ")),
                 qPrintable(screen.written[0]));
    }

    void firstPositionGivesNoSpeed()
    {
        // An engine reports its first byte at once; a rate over that millisecond would show
        // 1000 B/s and hundreds of hours left.
        Screen screen;
        {
            TerminalProgress progress(ProgressDisplay::Bar, QStringLiteral("f"), screen.output());
            progress.phase(EnginePhase::Working, 0, int64_t(1) << 30);
            screen.ms = 1;
            QVERIFY(!progress.update(1, int64_t(1) << 30, JobKind::Cipher));
            screen.ms = 1000;
            QVERIFY(!progress.update(int64_t(1) << 20, int64_t(1) << 30, JobKind::Cipher));
        }
        // Entry 0 is the empty bar of the Working phase, so entry 1 is the update after one
        // millisecond.
        QVERIFY2(screen.written[1].contains(QStringLiteral("--  --:-- left")),
                 qPrintable(screen.written[1]));
        // 1 MiB in the first second leaves 1023 MiB of the 1 GiB, so 1023 seconds, or 17:03.
        QVERIFY2(screen.written[2].contains(QStringLiteral("1.0 MiB/s  17:03 left")),
                 qPrintable(screen.written[2]));
    }

    // Neither a full minute of work nor the flush, which the other displays report at once, may
    // write here.
    void noDisplayWritesNothing()
    {
        Screen screen;
        {
            TerminalProgress progress(ProgressDisplay::None, QStringLiteral("f"), screen.output());
            progress.phase(EnginePhase::Working, 0, 100);
            screen.ms = 60000;
            QVERIFY(!progress.update(50, 100, JobKind::Checksum));
            progress.phase(EnginePhase::Flushing, 100, 100);
        }
        QCOMPARE(screen.written, QStringList());
    }
};

QTEST_GUILESS_MAIN(TestTerminalProgress)
#include "tst_terminalprogress.moc"
