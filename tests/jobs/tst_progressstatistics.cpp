// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgressStatistics.h"

#include <QTest>

using namespace obscurion;

namespace {

// Feeds scripted sequences of progress reports to ProgressStatistics and compares what the last
// report displays, plus the state left behind, with values worked out by hand. A row of the table
// lists its calls, run() replays them on one object, and refresh() checks the outcome. Order
// matters throughout, because the speed, the smoothed speed and the pictures depend on the calls
// before. The two later tests keep one object alive over several jobs to check what carries over.
struct Call
{
    int64_t done;
    int64_t total;
    JobKind kind = JobKind::Cipher;
    bool minimized = false;
    // Repeating a call with the same position means no progress, so only the first repetition can
    // add bytes and the smoothed speed halves with each later one.
    int times = 1;
};

// Handed to UpdateStats as the current time, so the expected finish times do not depend on when
// the test runs.
const QDateTime Now(QDate(2026, 12, 23), QTime(20, 0, 0));

// Replays the calls in order on the caller's object and returns only the last display; earlier
// displays are dropped, but their effect on the state stays. An empty list would return a default
// display.
StatsDisplay run(ProgressStatistics &statistics, const QList<Call> &calls)
{
    StatsDisplay last;
    for (const Call &call : calls)
        for (int i = 0; i < call.times; ++i)
            last = statistics.UpdateStats(call.done, call.total, call.kind, call.minimized, Now);
    return last;
}

// Builds a bar of 20 cells and the percentage behind it: statusLine(6, 28) is six pluses, fourteen
// equals signs, four spaces and "28% completed." `pluses` must lie between 0 and 20. Both numbers
// are passed in, so a row states the expected bar instead of repeating the calculation under test.
QString statusLine(int pluses, int percent)
{
    return QString(pluses, QLatin1Char('+')) + QString(20 - pluses, QLatin1Char('=')) +
           QStringLiteral("    %1% completed.").arg(percent);
}

// Replaces every full stop, which is right only for numbers without group separators: "976.6"
// becomes "976,6" in the German locale.
QString withDecimalPoint(QString text, const QLocale &locale)
{
    return text.replace(QLatin1Char('.'), locale.decimalPoint());
}

// Marks an absent picture or finish time. It has to be negative because 0 seconds left is a real
// expectation, with a finish time equal to Now.
constexpr int None = -1;

} // namespace

// Lets the list of calls travel through a test data column. The macro specialises a Qt template
// and so has to stand outside any namespace.
Q_DECLARE_METATYPE(QList<Call>)

class TestProgressStatistics : public QObject
{
    Q_OBJECT

private slots:
    // Each row starts from the state of a fresh process, makes its calls and checks what
    // the last one shows. Every row runs in a locale with a decimal point and in one with a
    // decimal comma.
    void refresh_data()
    {
        // The order of the columns must match the order in which addRow is streamed into below,
        // and their types must match those fetched in refresh().
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QList<Call>>("calls");
        QTest::addColumn<int>("picture");
        QTest::addColumn<QString>("speed");
        // Declared as qint64, not int64_t: the two can be different types of the same width, and
        // QFETCH insists on the exact type. The rows are converted when they are added.
        QTest::addColumn<qint64>("smoothedSpeed");
        QTest::addColumn<QString>("bytesLeft");
        QTest::addColumn<QString>("timeLeft");
        QTest::addColumn<qint64>("secondsLeft"); // for the finish time; None: no finish time
        QTest::addColumn<QString>("line");       // the Status line, or the caption if minimized

        const int64_t mega = 1000000;
        // A kind for which no picture is expected, while all the other values still are.
        const JobKind otherKind = static_cast<JobKind>(7);
        struct Row
        {
            const char *name;
            QList<Call> calls;
            int picture;
            // Bytes since the previous call divided by 1024, to one decimal. Halves go to the even
            // digit: 256 bytes are 0.25 and show 0.2, 768 bytes are 0.75 and show 0.8. A position
            // below the previous one counts as 150000 bytes, hence 146.5.
            QString speed;
            // The mean of the previous average and the newly counted bytes, halves going to the
            // even number. A fresh object acts as if the average had been 150000: position 1 gives
            // 150001 / 2 = 75000.5, so 75000. Repeated without progress it runs 37500, 18750,
            // 9375, 4688 and reaches 0 at the 18th call; the next progress starts from 150000
            // again. For the largest file the sum before halving exceeds 64 signed bits.
            int64_t smoothedSpeed;
            QString bytesLeft;
            QString timeLeft;
            // Bytes left divided by the smoothed speed, rounded down: 999743 / 37628 is 26.57 and
            // gives 26. None stands both for a speed of 0, which allows no estimate, and for a
            // finish beyond any displayable date.
            int64_t secondsLeft;
            // The percentage is cut, not rounded, after a floating-point division: 29 / 100 * 100
            // comes out just under 29 and shows 28. The caption of a minimized window has no
            // leading zeros, as in "0% 1:2:5", and drops the time when there is no estimate.
            QString line;
        };
        // clang-format off
        const QList<Row> rows = {
            {"first call of the process", {{1, mega}},
             51, "0 KB/s", 75000, "976.6", "0 hours 0 minutes 13 seconds", 13, statusLine(0, 0)},
            {"one position after the last, as after Pause", {{1000, mega}, {1001, mega}},
             50, "0 KB/s", 37750, "975.6", "0 hours 0 minutes 26 seconds", 26, statusLine(0, 0)},
            {"a new file below the last position", {{500000, mega}, {1, 2000}},
             50, "146.5 KB/s", 237500, "2", "0 hours 0 minutes 0 seconds", 0, statusLine(0, 0)},
            {"256 bytes: halves go to the even tenth", {{1, mega}, {257, mega}},
             50, "0.2 KB/s", 37628, "976.3", "0 hours 0 minutes 26 seconds", 26, statusLine(0, 0)},
            {"768 bytes", {{1, mega}, {769, mega}},
             50, "0.8 KB/s", 37884, "975.8", "0 hours 0 minutes 26 seconds", 26, statusLine(0, 0)},
            {"9375 and no progress average to 4688", {{1, mega, JobKind::Cipher, false, 5}},
             51, "0 KB/s", 4688, "976.6", "0 hours 3 minutes 33 seconds", 213, statusLine(0, 0)},
            {"293 and no progress average to 146", {{1, mega, JobKind::Cipher, false, 10}},
             50, "0 KB/s", 146, "976.6", "1 hours 54 minutes 9 seconds", 6849, statusLine(0, 0)},
            {"the last position", {{1000, 1000}},
             51, "1 KB/s", 75500, "0", "0 hours 0 minutes 0 seconds", 0, statusLine(20, 100)},
            {"5 per cent starts the first mark", {{5, 100}},
             51, "0 KB/s", 75002, "0.1", "0 hours 0 minutes 0 seconds", 0, statusLine(1, 5)},
            {"6 per cent starts the second", {{6, 100}},
             51, "0 KB/s", 75003, "0.1", "0 hours 0 minutes 0 seconds", 0, statusLine(2, 6)},
            {"the percentage divides first", {{29, 100}},
             51, "0 KB/s", 75014, "0.1", "0 hours 0 minutes 0 seconds", 0, statusLine(6, 28)},
            {"59 seconds", {{1, 4425001}},
             51, "0 KB/s", 75000, "4321.3", "0 hours 0 minutes 59 seconds", 59, statusLine(0, 0)},
            {"60 seconds", {{1, 4500001}},
             51, "0 KB/s", 75000, "4394.5", "0 hours 1 minutes 0 seconds", 60, statusLine(0, 0)},
            {"3725 seconds", {{1, 279375001}},
             51, "0 KB/s", 75000, "272827.1", "1 hours 2 minutes 5 seconds", 3725, statusLine(0, 0)},
            {"minimized: the caption instead", {{1, 279375001, JobKind::Cipher, true}},
             51, "0 KB/s", 75000, "272827.1", "1 hours 2 minutes 5 seconds", 3725, "0% 1:2:5"},
            {"minimized half way", {{1, 4}, {2, 4, JobKind::Shred, true}},
             40, "0 KB/s", 37500, "0", "0 hours 0 minutes 0 seconds", 0, "50% 0:0:0"},
            {"another kind changes all but the pictures", {{1, mega, otherKind}},
             None, "0 KB/s", 75000, "976.6", "0 hours 0 minutes 13 seconds", 13, statusLine(0, 0)},
            {"more hours than 16 bits hold", {{1, 70000LL * 3600 * 75000 + 1}},
             51, "0 KB/s", 75000, "18457031250", "70000 hours 0 minutes 0 seconds", 70000LL * 3600,
             statusLine(0, 0)},
            {"a finish no date can show", {{1, int64_t(1) << 62}},
             51, "0 KB/s", 75000, "4503599627370496", "17080318586 hours 46 minutes 5 seconds", None,
             statusLine(0, 0)},
            {"no progress for so long that the speed is 0", {{1, mega, JobKind::Cipher, false, 18}},
             50, "0 KB/s", 0, "976.6", "unknown", None, statusLine(0, 0)},
            {"no estimate while minimized", {{1, mega, JobKind::Cipher, true, 18}},
             50, "0 KB/s", 0, "976.6", "unknown", None, "0%"},
            {"progress again after that", {{1, mega, JobKind::Cipher, false, 18}, {1025, mega}},
             51, "1 KB/s", 75512, "975.6", "0 hours 0 minutes 13 seconds", 13, statusLine(0, 0)},
            {"an empty file counts as done", {{0, 0}},
             51, "0 KB/s", 75000, "0", "0 hours 0 minutes 0 seconds", 0, statusLine(20, 100)},
            {"a position past the end counts as the end", {{2000, 1000}},
             51, "1 KB/s", 75500, "0", "0 hours 0 minutes 0 seconds", 0, statusLine(20, 100)},
            {"the end of the largest file", {{INT64_MAX, INT64_MAX}},
             51, "9007199254740992 KB/s", 4611686018427462904, "0", "0 hours 0 minutes 0 seconds", 0,
             statusLine(20, 100)},
        };
        // clang-format on
        for (const QLocale &locale : {QLocale(QLocale::English, QLocale::UnitedStates),
                                      QLocale(QLocale::German, QLocale::Germany)}) {
            // Rows are written once with a decimal point and converted here for each locale. The
            // locale's name becomes part of the row's name, which keeps the two runs apart in the
            // results.
            for (const Row &row : rows) {
                QTest::addRow("%s, %s", row.name, qPrintable(locale.name()))
                    << locale << row.calls << row.picture << withDecimalPoint(row.speed, locale)
                    << qint64(row.smoothedSpeed) << withDecimalPoint(row.bytesLeft, locale)
                    << row.timeLeft << qint64(row.secondsLeft) << row.line;
            }
        }
    }

    void refresh()
    {
        QFETCH(QLocale, locale);
        QFETCH(QList<Call>, calls);
        QFETCH(int, picture);
        QFETCH(QString, speed);
        QFETCH(qint64, smoothedSpeed);
        QFETCH(QString, bytesLeft);
        QFETCH(QString, timeLeft);
        QFETCH(qint64, secondsLeft);
        QFETCH(QString, line);

        // A new object for each row, so no row inherits a speed, position or picture from the one
        // before.
        ProgressStatistics statistics(locale);
        const StatsDisplay shown = run(statistics, calls);
        // Only the last call decides between Status line and caption. The list must not be empty.
        const bool minimized = calls.last().minimized;

        QCOMPARE(shown.picture.value_or(None), picture);
        QCOMPARE(shown.windowIcon.value_or(None), picture);
        // The state records a missing picture as 0, whereas the display leaves the optional empty.
        QCOMPARE(statistics.state().iconId, picture == None ? 0 : picture);
        QCOMPARE(shown.speed, speed);
        QCOMPARE(statistics.state().speed, smoothedSpeed);
        QCOMPARE(shown.bytesLeftCaption.value_or(QString()), QStringLiteral("KB left:"));
        QCOMPARE(shown.bytesLeft, bytesLeft);
        QCOMPARE(shown.timeLeft, timeLeft);
        QCOMPARE(shown.finishTime, secondsLeft == None ? QString()
                                                       : locale.toString(Now.addSecs(secondsLeft),
                                                                         QLocale::ShortFormat));
        // Exactly one of the two texts may be present. These checks have to come before the
        // comparison of the text: QCOMPARE leaves the function on failure, so the dereference
        // below is not reached with an empty optional.
        QCOMPARE(shown.statusLine.has_value(), !minimized);
        QCOMPARE(shown.windowCaption.has_value(), minimized);
        QCOMPARE(minimized ? *shown.windowCaption : *shown.statusLine, line);
    }

    // The state lives as long as the statistics: the pictures alternate within a kind,
    // restart with a new kind, and carry over from one job to the next.
    void picturesAlternateAcrossCallsAndJobs()
    {
        ProgressStatistics statistics(QLocale::c());
        QList<int> shown;
        // Reports positions 1 up to `calls` of a total of `calls`, so each job ends complete, and
        // collects the picture of every report.
        const auto job = [&](JobKind kind, int calls) {
            for (int done = 1; done <= calls; ++done)
                shown
                    << statistics.UpdateStats(done, calls, kind, false, Now).picture.value_or(None);
        };
        job(JobKind::Cipher, 3);
        job(JobKind::Cipher, 2); // starts where the last job ended
        job(JobKind::Shred, 4);
        job(static_cast<JobKind>(0), 1);
        job(JobKind::Shred, 1); // an unknown kind leaves the alternation alone
        job(JobKind::Checksum, 3);
        // The first Cipher job shows 51, 50, 51 and the second goes on with 50, 51. Shred restarts
        // at 40 and stops at 41; after the unknown kind it continues with 40, not with a restart.
        // Checksum then restarts at 30.
        QCOMPARE(shown, QList<int>({51, 50, 51, 50, 51, 40, 41, 40, 41, None, 40, 30, 31, 30}));
    }

    // A new file, or a new job, starts from the last position of the one before.
    void speedCarriesOverFromFileToFile()
    {
        // The C locale fixes the decimal point, so the texts below hold on any machine.
        ProgressStatistics statistics(QLocale::c());
        QCOMPARE(statistics.UpdateStats(300000, 300000, JobKind::Cipher, false, Now).speed,
                 QStringLiteral("293 KB/s"));
        // The position falls from 300000 to 1, so 150000 bytes are counted in place of a negative
        // difference: 150000 / 1024 = 146.48.
        QCOMPARE(statistics.UpdateStats(1, 500000, JobKind::Shred, false, Now).speed,
                 QStringLiteral("146.5 KB/s"));
        // Back to a plain difference: 400001 - 1 = 400000 bytes, or 390.6 KB.
        QCOMPARE(statistics.UpdateStats(400001, 500000, JobKind::Shred, false, Now).speed,
                 QStringLiteral("390.6 KB/s"));
        // A file longer than the last position reached counts from there.
        QCOMPARE(statistics.UpdateStats(500000, 10000000, JobKind::Shred, false, Now).speed,
                 QStringLiteral("97.7 KB/s"));
    }
};

QTEST_GUILESS_MAIN(TestProgressStatistics)
#include "tst_progressstatistics.moc"
