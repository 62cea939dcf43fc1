// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineFakes.h"
#include "FailingFiles.h"
#include "FakeJobView.h"
#include "FolderRun.h"
#include "JobRunner.h"
#include "JobThreads.h"
#include "OtherNames.h"
#include "ScriptedPrompter.h"

#include "BuildSelfDecryptor.h"
#include "CryptBatch.h"
#include "CryptFile.h"
#include "SelfDecryptorImage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <unistd.h>

using namespace obscurion;
using namespace obscurion::testing;

namespace {

// Runs the cipher, shred and checksum jobs of JobRunner on real files in a temporary folder, with
// fakes for the window, the prompts, the clock and the file layer, and compares what those fakes
// recorded with the bytes on disk. A test builds a Job, lists entries, queues answers in the
// prompter before the box that needs them opens, and starts a job, which returns when the job has
// ended. To act in mid-job, tests hook onStats and onShow, which run on the window thread, or
// files.beforeStep, which runs on the engine's side and so reaches the runner through
// QMetaObject::invokeMethod.
const QString Reminder = QStringLiteral("You forgot something...");
// The separator before the path is not part of the constant because the jobs differ: the cipher
// job puts "\r\n" after the text, the checksum job " \r\n" with a leading space.
const QString MissingText =
    QStringLiteral("This file cannot be found. Check the path and the filename.");

/// One job's world: a temporary folder, the view, the prompts, a clock whose second
/// changes at every read (so every block reports its position) and the runner.
struct Job
{
    QTemporaryDir dir;
    FakeJobView view;
    ScriptedPrompter prompter;
    FakeClock clock;
    FailingFiles files;
    /// What the storage under a file is said to be; a file not named here is on storage
    /// that the overwrite reaches.
    QMap<QString, StorageFacts> storage;
    // Declared after the view, the prompter, the clock and the files because it is built on them;
    // members are destroyed in reverse order, so the runner goes first. The lambda holds this and
    // looks storage up when it is asked, so a test may fill storage after the Job is built, but a
    // Job must stay at its address.
    JobRunner runner{view, prompter, JobEnvironment{clock, files, [this](const QString &path) {
                                                        return storage.contains(path)
                                                                   ? std::optional<StorageFacts>(
                                                                         storage.value(path))
                                                                   : std::nullopt;
                                                    }}};
    // The bytes list() wrote, by short name. Missing entries get no key, so contains() tells a
    // file that was made from one that was just named.
    QMap<QString, QByteArray> before;

    Job()
    {
        // Read 59 gives second 60 and read 60 gives 1: the value stays within 1 to 60 and two
        // reads in a row differ.
        clock.second = [](int read) { return read % 60 + 1; };
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    /// Adds File List entries from short descriptions: "a=0A0B" makes file a with those bytes,
    /// "a#N" with N pattern bytes, "a" names a (made before, or missing).
    void list(const QStringList &entries)
    {
        for (const QString &entry : entries) {
            const qsizetype hex = entry.indexOf(QLatin1Char('='));
            const qsizetype count = entry.indexOf(QLatin1Char('#'));
            // For "a=0A0B" the sign is at index 1, so the name is "a"; with neither sign both
            // indexes are -1 and the whole entry is the name. If both signs occur, "=" decides.
            const QString name = entry.left(hex >= 0 ? hex : count >= 0 ? count : entry.size());
            if (hex >= 0 || count >= 0) {
                // "e=" has nothing after the sign and still counts as a file to make, so it yields
                // an empty one; that is how the rows get their empty files.
                const QByteArray data = hex >= 0
                                            ? QByteArray::fromHex(entry.mid(hex + 1).toLatin1())
                                            : patternBytes(entry.mid(count + 1).toInt(), 3);
                // A failing QVERIFY returns from list() alone: the failure is recorded, but the
                // calling test goes on with a shorter File List.
                QVERIFY(writeAll(path(name), data));
                before[name] = data;
            }
            // The path is added whether or not a file was made. "x" thus becomes a missing file,
            // and a name given a second time becomes a second entry for the same file.
            view.entries << path(name);
        }
    }
    // Compares content, not time stamps, so a file encrypted twice with the same password counts
    // as unchanged. Use exists() to ask whether a file was deleted; a name that list() never wrote
    // is compared with an empty array.
    bool changed(const QString &name) const { return readAll(path(name)) != before.value(name); }
    // True for folders as well, which the folder tests use to see whether emptied folders were
    // removed.
    bool exists(const QString &name) const { return QFileInfo::exists(path(name)); }
    QStringList titles() const
    {
        // Input boxes are in this list too, in the order shown, so the password reminder appears
        // here under its own title.
        QStringList list;
        for (const auto &box : prompter.shown)
            list << box.title;
        return list;
    }
    // Matches whole events: "counter 1/2" is not found inside another text.
    int count(const QString &event) const { return int(view.events.count(event)); }
};

/// The nice value of each thread of the running job, by thread id and name, as the kernel
/// shows it.
QMap<QString, int> jobThreadNices()
{
    QMap<QString, int> nices;
    for (const uint64_t id : JobThreads::members()) {
        const QString task = QStringLiteral("/proc/self/task/%1/").arg(id);
        const QByteArray name = readAll(task + "comm").trimmed();
        // A thread name may hold spaces or parentheses itself, so the line is cut after the last
        // ")". The 2 skips that sign and the space, which makes element 0 field 3 and field 19
        // element 16.
        const QByteArray stat = readAll(task + "stat");
        // After the name in parentheses: state is field 3, nice field 19.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        // The id in the key keeps two threads of the same name apart. An empty stat line would
        // give 0, the same value as a thread at normal priority.
        nices[QString::number(id) + QLatin1Char(' ') + QString::fromLatin1(name)] =
            fields.value(19 - 3).toInt();
    }
    return nices;
}

/// The steps every job ends with.
const QStringList IdleSteps = {"unlock", "idle stats", "timer on"};

} // namespace

// Each test builds its own Job, so files, view and prompts never carry over from one to the next.
// The level set through JobThreads lies outside Job, and the test that changes it has to put it
// back.
class TestJobRunner : public QObject
{
    Q_OBJECT

private slots:
    // Expected texts hold formatted numbers and dates, which QLocale() would otherwise write in
    // the style of the machine the tests run on.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void locksForTheJobAndReturnsToIdle()
    {
        Job job;
        job.view.autoTrans = true;
        job.view.beepTicked = true;
        job.list({"a#100", "b#100"});
        // Equal descriptions fall together in the set. The comparison with one string below
        // therefore proves that no refresh of the statistics saw the window unlocked, the runner
        // in another state or the title timer on.
        QSet<QString> during;
        job.view.onStats = [&](const StatsDisplay &) {
            during << QStringLiteral("locked %1, running %2, timer %3")
                          .arg(job.view.locked)
                          .arg(job.runner.state() == JobState::Running)
                          .arg(job.view.titleTimerRunning);
        };
        job.runner.runCipherJob();

        QCOMPARE(during, QSet<QString>{"locked 1, running 1, timer 0"});
        // Compared as sets because the number of reports per file does not matter here, just that
        // both entries reported under their own counter.
        QCOMPARE(QSet<QString>(job.view.statsAt.begin(), job.view.statsAt.end()),
                 (QSet<QString>{"1/2", "2/2"}));
        // steps() leaves out the engines' status texts and the working statistics, so the whole
        // order can be compared. The idle transparency and the end signals come before "unlock",
        // and the method is selected last.
        QCOMPARE(job.view.steps(),
                 (QStringList{"lock", "transparency 50", "timer off", "counter 1/2", "counter 2/2",
                              "transparency 10", "beep 1000 500", "flash"} +
                  IdleSteps + QStringList{"method encrypt"}));
        QVERIFY(job.changed("a") && job.changed("b"));
        // The finish time counts from the job's clock (a few seconds of 100 bytes at most).
        const QString finish = QLocale().toString(job.clock.now, QLocale::ShortFormat);
        for (const StatsDisplay &shown : job.view.stats)
            QCOMPARE(shown.finishTime, finish);
        // The idle statistics: the resting pictures and zeros, no line, no caption.
        QVERIFY(job.view.idleShown);
        QCOMPARE(job.view.idleShown->picture, std::optional<int>(90));
        QCOMPARE(job.view.idleShown->windowIcon, std::optional<int>(51));
        QCOMPARE(job.view.idleShown->speed, QStringLiteral("0 KB/s"));
        QCOMPARE(job.view.idleShown->bytesLeft, QStringLiteral("0"));
        QCOMPARE(job.view.idleShown->timeLeft, QStringLiteral("0 hours 0 minutes 0 seconds"));
        QCOMPARE(job.view.idleShown->statusLine, std::optional<QString>(QString()));
        QCOMPARE(job.view.idleShown->windowCaption, std::optional<QString>(QString()));
        // The selection stays on the last entry, index 1 of two, while the counter is emptied. The
        // fake records no event for an emptied counter, so the list of steps above cannot show it.
        QCOMPARE(job.view.selected, 1);
        QCOMPARE(job.view.counter, QString());
        QVERIFY(!job.runner.running());
        QVERIFY(job.prompter.shown.isEmpty());
    }

    // Rows: which entries exist, the password box, the answers typed at the reminder, the
    // boxes shown, which entries end up changed, and whether the job's end signals ran.
    void jobEnds_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QStringList>("changed");
        QTest::addColumn<bool>("endSignals");

        // With nothing on the list the empty password is not asked for, and the job still ends
        // with its signals.
        QTest::newRow("empty list")
            << QStringList{} << "" << QStringList{} << QStringList{} << QStringList{} << true;
        // A missing entry ends the job: a and b, which came before c, stay encrypted, while d and
        // e are not reached.
        QTest::newRow("third of five missing")
            << QStringList{"a#64", "b#64", "c", "d#64", "e#64"} << "pw" << QStringList{}
            << QStringList{"File not found"} << QStringList{"a", "b"} << false;
        // The missing file is noticed before the password is needed, so no reminder opens although
        // the box is empty.
        QTest::newRow("empty password, first missing")
            << QStringList{"a", "b#64"} << "" << QStringList{} << QStringList{"File not found"}
            << QStringList{} << false;
        // The first answer is empty and brings the same box again; the second, "typed", lets the
        // job run, hence two titles.
        QTest::newRow("empty answer asks again")
            << QStringList{"a#64", "b#64"} << "" << QStringList{"", "typed"}
            << QStringList{Reminder, Reminder} << QStringList{"a", "b"} << true;
        QTest::newRow("cancel at the reminder")
            << QStringList{"a#64", "b#64"} << "" << QStringList{"<cancel>"} << QStringList{Reminder}
            << QStringList{} << false;
    }

    void jobEnds()
    {
        QFETCH(QStringList, entries);
        QFETCH(QString, password);
        QFETCH(QStringList, typed);
        QFETCH(QStringList, boxes);
        QFETCH(QStringList, changed);
        QFETCH(bool, endSignals);
        Job job;
        job.view.autoTrans = true;
        job.view.beepTicked = true;
        job.view.passwordText = password;
        job.list(entries);
        // The answers are queued before the job starts because the prompter has to have them when
        // the boxes open. "<cancel>" is a marker of these rows and is never typed as a password.
        for (const QString &answer : typed) {
            if (answer == QLatin1String("<cancel>"))
                job.prompter.cancelInput();
            else
                job.prompter.type(answer);
        }
        job.runner.runCipherJob();

        QCOMPARE(job.titles(), boxes);
        for (const auto &box : job.prompter.shown) {
            if (box.title == QLatin1String("File not found")) {
                QCOMPARE(box.icon, PromptIcon::Error);
                // The index of the missing entry is the number of changed files, since the entries
                // before it were done: with a and b changed it is 2, which is c. A new row with a
                // missing file must keep to this.
                const int missing = int(changed.size());
                QCOMPARE(box.text, MissingText + "\r\n" + job.view.entries[missing]);
            } else {
                QVERIFY(box.isInput);
                QCOMPARE(box.text, QStringLiteral("Password???"));
                QCOMPARE(box.proposed, QStringLiteral("Lanterns"));
            }
        }
        // The names in these rows are one letter long, so the first character of "a#64" is the
        // name. Entries that were never written are passed over, as there is nothing to compare
        // them with.
        for (const QString &entry : entries) {
            const QString name = entry.left(1);
            if (job.before.contains(name))
                QCOMPARE(job.changed(name), changed.contains(name));
        }
        // Just the end of the steps is compared, because the counters before it differ from row to
        // row. The tail has 7 steps with the end signals and 5 without.
        QStringList tail{"transparency 10"};
        if (endSignals)
            tail << "beep 1000 500"
                 << "flash";
        tail += IdleSteps + QStringList{"method encrypt"};
        const QStringList steps = job.view.steps();
        QCOMPARE(steps.mid(steps.size() - tail.size()), tail);
        QCOMPARE(job.count("flash"), endSignals ? 1 : 0);
        QVERIFY(!job.runner.running());
    }

    void stopDuringTheSecondEntry_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("Yes ends that file only") << true;
        QTest::newRow("No changes nothing") << false;
    }

    // STOP is clicked while b is in work. A confirmed STOP puts that one file back and lets c be
    // encrypted; a refused one leaves no trace in the files.
    void stopDuringTheSecondEntry()
    {
        QFETCH(bool, confirm);
        Job job;
        job.list({"a#3000", "b#3000", "c#3000"});
        job.view.onStats = [&](const StatsDisplay &) {
            // The counter picks out the second file, and the check for a box already shown keeps
            // STOP to one click. Without it each later report of b would ask again.
            if (job.view.counter != QLatin1String("2/3") || !job.prompter.shown.isEmpty())
                return;
            // Queued before stop(), because stop() opens the box that takes this answer.
            job.prompter.answer(confirm ? PromptAnswer::Yes : PromptAnswer::No);
            job.runner.stop();
        };
        job.runner.runCipherJob();

        QCOMPARE(job.prompter.shown.size(), 1);
        const auto &box = job.prompter.shown.first();
        QCOMPARE(box.title, QStringLiteral("STOP"));
        QCOMPARE(box.text, QStringLiteral("Are you sure you want to Stop?"));
        QCOMPARE(box.icon, PromptIcon::Question);
        QCOMPARE(box.buttons, PromptButtons::YesNo);
        QVERIFY(job.changed("a"));
        QCOMPARE(job.changed("b"), !confirm);
        QVERIFY(job.changed("c"));
        QCOMPARE(job.view.events.contains("status Restoring the file..."), confirm);
        // Ending one file is not ending the job, so the end signals still run, once, in both rows.
        QCOMPARE(job.count("flash"), 1);
    }

    void pauseHoldsTheWork()
    {
        Job job;
        // Twelve blocks with a delay of 10 ms at each write keep the job going long enough for the
        // pause to arrive in the middle of it.
        constexpr int Blocks = 12;
        job.list({QStringLiteral("a#%1").arg(Blocks * EngineBlockSize)});
        job.files.writeDelayMs = 10;
        bool asked = false;
        job.view.onStats = [&](const StatsDisplay &) {
            // The click is posted to the event loop and not made inside the refresh that is still
            // running; asked limits it to one.
            if (!asked)
                QTimer::singleShot(0, &job.runner, &JobRunner::pause);
            asked = true;
        };
        // The -1 stays if the box never opens, and the comparison of the writes with the value at
        // closing then fails.
        int atOpen = -1;
        int atClose = -1;
        // Runs while the box counts as open. QTest::qWait keeps handling events, so the worker's
        // messages still arrive and a worker that went on writing would be seen in the counter.
        job.prompter.onShow = [&](const ScriptedPrompter::Shown &box) {
            QCOMPARE(box.title, QStringLiteral("Paused"));
            QCOMPARE(box.text, QStringLiteral("Continue?"));
            QCOMPARE(job.runner.state(), JobState::Paused);
            // A block in flight may still end; after it nothing moves while the box is open.
            QTest::qWait(40);
            atOpen = job.files.writes;
            QTest::qWait(200);
            atClose = job.files.writes;
        };
        job.runner.runCipherJob();

        QCOMPARE(job.prompter.shown.size(), 1);
        // Fewer than 12 writes at opening shows that work was left to hold; otherwise equal
        // counters would prove nothing.
        QVERIFY2(atOpen < Blocks, "the job had ended before the pause took hold");
        QCOMPARE(atClose, atOpen);
        // More writes than at closing: the job took up its work again after the box.
        QVERIFY(job.files.writes.load() > atClose);
        // The held job went on and ended as an unheld one does.
        const QString reference = job.path("reference");
        QVERIFY(writeAll(reference, job.before["a"]));
        RecordingObserver observer;
        // Encrypted in one go by the engine alone, with the password the fake view holds by
        // default. Equal bytes mean that the pause neither skipped a block nor did one twice.
        QVERIFY(CryptFile(reference, "Lanterns", {observer}).ok());
        QVERIFY(readAll(job.path("a")) == readAll(reference));
    }

    // An engine failure is reported and the job goes on with the window still locked; the
    // job's own end unlocks it once, selects the job's method and shuts down once.
    // Rows: the job, the step of a file at which STOP is confirmed (a second STOP for the
    // restore), the bytes written to each file, and the Status line's answer, if any.
    void stopBelongsToTheFileInWork_data()
    {
        // A negative byte count means that the number is not checked. That is the case for the
        // file a cipher STOP restores, since putting blocks back adds writes of its own.
        QTest::addColumn<bool>("shred");
        QTest::addColumn<QString>("stopAt");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("number");
        QTest::addColumn<qint64>("writtenToA");
        QTest::addColumn<qint64>("writtenToB");
        QTest::addColumn<QString>("answer");
        using Step = FailingFiles::Step;
        // Steps are numbered from 0. In the first row STOP comes before write 2 of a: write 0 is
        // one byte, write 1 ends at 4 MiB, and write 2, already in work, still ends at 8 MiB.
        constexpr qint64 MiB = 1 << 20;
        const QString done = "STOP: the file was already done";
        const QString flushing = "STOP: the file was already done; flushing goes on";
        // The first block of a file is its first byte, then blocks end at 4 MiB boundaries.
        QTest::newRow("shred, overwrite")
            << true << "a" << int(Step::Write) << 2 << 8 * MiB << 8 * MiB << QString();
        // Here a has been overwritten in full, 40 MiB, so there is nothing left to cut short. The
        // STOP must not be kept for b, which is why b is expected with its whole 8 MiB.
        QTest::newRow("shred, flush")
            << true << "a" << int(Step::WaitWritten) << 0 << 40 * MiB << 8 * MiB << flushing;
        QTest::newRow("shred, last sync")
            << true << "a" << int(Step::Sync) << 0 << 40 * MiB << 8 * MiB << flushing;
        QTest::newRow("shred, deletion")
            << true << "a" << int(Step::Rename) << 0 << 40 * MiB << 8 * MiB << done;
        // When b is being opened, a is finished and the STOP belongs to b. It takes hold after b's
        // first block, which is a single byte.
        QTest::newRow("shred, before the next file's first block")
            << true << "b" << int(Step::Open) << 0 << 40 * MiB << 1LL << QString();
        QTest::newRow("cipher, restore") << false << "a" << int(Step::Write) << 1 << -1LL << 8 * MiB
                                         << "STOP: the restore goes on, so the file is whole";
        // The STOP comes before b has changed, so b keeps its bytes and a stays encrypted.
        QTest::newRow("cipher, before the next file's pass")
            << false << "b" << int(Step::Open) << 0 << 40 * MiB << -1LL << QString();
    }

    // A STOP may act on no file but the one in work when it was confirmed. The test injects it at
    // an exact step and then counts the bytes written to each file, which shows where the work
    // ended and that the neighbour was done in full.
    void stopBelongsToTheFileInWork()
    {
        QFETCH(bool, shred);
        QFETCH(QString, stopAt);
        QFETCH(int, step);
        QFETCH(int, number);
        QFETCH(qint64, writtenToA);
        QFETCH(qint64, writtenToB);
        QFETCH(QString, answer);
        Job job;
        // 40 MiB and 8 MiB, that is 41943040 and 8388608 bytes: several blocks each, so that a
        // file can be caught in the middle.
        job.list({QStringLiteral("a#%1").arg(40 << 20), QStringLiteral("b#%1").arg(8 << 20)});
        const QString a = job.path("a");
        const QString b = job.path("b");
        // Taken by the confirmation every shred job opens with. It has to be queued ahead of the
        // answers for STOP, or they would be used up in its place.
        if (shred)
            job.prompter.answer(PromptAnswer::Yes);
        int stops = 0;
        const auto confirmStop = [&] {
            // As the user would: the click reaches the window thread while the engine works.
            job.prompter.answer(PromptAnswer::Yes);
            // The blocking connection makes the engine wait until stop() has returned, so the STOP
            // is in force before the step goes on. Qt would deadlock here if the hook ran on the
            // window thread itself.
            QMetaObject::invokeMethod(
                &job.runner, [&] { job.runner.stop(); }, Qt::BlockingQueuedConnection);
            ++stops;
        };
        job.files.beforeStep = [&](const QString &path, FailingFiles::Step at, int n) {
            // stops == 0 makes this branch fire once. In the restore row the first STOP comes at
            // write 1, and the restore's first write is number 2, which is where the other branch
            // clicks again.
            if (path == job.path(stopAt) && at == FailingFiles::Step(step) && n == number &&
                stops == 0)
                confirmStop();
            // The cipher's restore: a second STOP while it puts the blocks back.
            else if (!shred && stopAt == QLatin1String("a") && stops == 1 && path == a &&
                     at == FailingFiles::Step::Write && n == number + 1)
                confirmStop();
        };
        if (shred)
            job.runner.runShredJob();
        else
            job.runner.runCipherJob();

        // Two clicks in the restore row, one elsewhere; each must have opened its own box.
        QCOMPARE(stops, !shred && stopAt == QLatin1String("a") ? 2 : 1);
        QCOMPARE(job.titles().count("STOP"), stops);
        if (writtenToA >= 0)
            QCOMPARE(job.files.bytesWritten(a), writtenToA);
        if (writtenToB >= 0)
            QCOMPARE(job.files.bytesWritten(b), writtenToB);
        // Shredding deletes a stopped file all the same. The total counts whole sizes, 40 + 8 = 48
        // MiB, even in the row where just 8 MiB of a were overwritten.
        if (shred) {
            QVERIFY(!job.exists("a") && !job.exists("b"));
            QCOMPARE(job.view.total.sum, qint64(48 << 20));
        } else {
            // The file the STOP was taken for is as it was; the other is done.
            QCOMPARE(job.changed("a"), stopAt != QLatin1String("a"));
            QCOMPARE(job.changed("b"), stopAt != QLatin1String("b"));
        }
        // On failure the message lists the status events, which shows the answer that was given in
        // place of the expected one.
        if (!answer.isEmpty())
            QVERIFY2(job.view.events.contains("status " + answer),
                     qPrintable(job.view.events.filter("status").join('\n')));
        QVERIFY(!job.runner.running());
        QCOMPARE(job.count("flash"), 1);
    }

    // Rows: the job, the step of the first file at which Pause is clicked (the cipher's
    // restore after a STOP at its second block). While the box is open no write, flush,
    // rename or removal reaches the files.
    void pauseHoldsEveryPhase_data()
    {
        QTest::addColumn<bool>("shred");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("number");
        using Step = FailingFiles::Step;
        QTest::newRow("shred, overwrite") << true << int(Step::Write) << 1;
        QTest::newRow("shred, flush") << true << int(Step::WaitWritten) << 0;
        QTest::newRow("shred, deletion") << true << int(Step::Rename) << 0;
        QTest::newRow("cipher, work") << false << int(Step::Write) << 1;
        // Writes 0 and 1 belong to the encryption and STOP comes at write 1, so write 3 lies
        // within the restore.
        QTest::newRow("cipher, restore") << false << int(Step::Write) << 3;
        QTest::newRow("cipher, flush") << false << int(Step::WaitWritten) << 0;
    }

    void pauseHoldsEveryPhase()
    {
        QFETCH(bool, shred);
        QFETCH(int, step);
        QFETCH(int, number);
        // True for one row: a cipher write numbered above 1. "cipher, work" pauses at write 1 and
        // so stays an ordinary run, without a STOP.
        const bool restore = !shred && step == int(FailingFiles::Step::Write) && number > 1;
        Job job;
        job.list({QStringLiteral("a#%1").arg(40 << 20), QStringLiteral("b#%1").arg(8 << 20)});
        if (shred)
            job.prompter.answer(PromptAnswer::Yes);
        // The delays spread the steps out in time, so that each phase lasts long enough for the
        // click to arrive while work is left.
        job.files.flushDelayMs = 20;
        job.files.writeDelayMs = 5;
        // The sum of all steps that touch a file. Comparing one number is enough, because the
        // counters go up and an equal sum means that none of them moved.
        const auto moved = [&] {
            return job.files.writes + job.files.flushes + job.files.removals;
        };
        job.files.beforeStep = [&](const QString &path, FailingFiles::Step at, int n) {
            if (path != job.path("a"))
                return;
            // The STOP that starts the restore is delivered with a blocking call, so it is certain
            // to be known before write 1 goes on.
            if (restore && at == FailingFiles::Step::Write && n == 1) {
                job.prompter.answer(PromptAnswer::Yes);
                QMetaObject::invokeMethod(
                    &job.runner, [&] { job.runner.stop(); }, Qt::BlockingQueuedConnection);
            }
            // Queued and not blocking: a blocking call would itself hold the engine for as long as
            // pause() lasts, and the test could not tell that from the runner's own hold.
            if (at == FailingFiles::Step(step) && n == number)
                QMetaObject::invokeMethod(&job.runner, &JobRunner::pause, Qt::QueuedConnection);
        };
        int atOpen = -1;
        int atClose = -1;
        job.prompter.onShow = [&](const ScriptedPrompter::Shown &box) {
            // The confirmation and the STOP box come through the same hook and are not to be
            // measured.
            if (box.title != QLatin1String("Paused"))
                return;
            // The step in flight may still end (a real flush can take its time); after it
            // nothing moves while the box is open. An engine that went on would move every
            // few milliseconds.
            for (int last = -1, i = 0; i < 50 && moved() != last; ++i) {
                // The loop ends when two sums taken 100 ms apart are equal, and after 50 rounds,
                // about 5 seconds, in any case. Starting from -1 forces at least one wait.
                last = moved();
                QTest::qWait(100);
            }
            atOpen = moved();
            // 250 ms is long against the delays of 20 ms and 5 ms, so an engine that ignored the
            // pause would move the sum many times.
            QTest::qWait(250);
            atClose = moved();
        };
        if (shred)
            job.runner.runShredJob();
        else
            job.runner.runCipherJob();

        QVERIFY(job.titles().contains("Paused"));
        QVERIFY(atOpen >= 0);
        QCOMPARE(atClose, atOpen);
        // The work went on after the box was closed, so the pause held the job and did not end it.
        QVERIFY(moved() > atClose);
        if (shred) {
            QVERIFY(!job.exists("a") && !job.exists("b"));
        } else {
            // In the restore row a is back to its bytes. The pause and the STOP concerned a, so b
            // is done in full in every row, as the byte count below also shows.
            QCOMPARE(job.changed("a"), !restore);
            QVERIFY(job.changed("b"));
        }
        QCOMPARE(job.files.bytesWritten(job.path("b")), qint64(8 << 20));
    }

    // The flush counts its own bytes: the Status line names it and the kilobytes left move.
    void flushShowsItsOwnProgress()
    {
        Job job;
        // 40 MiB are 40960 KB. The flush reports after 16384, 16384 and 8192 KB, which leaves
        // 24576, 8192 and 0.
        job.list({QStringLiteral("a#%1").arg(40 << 20)});
        job.prompter.answer(PromptAnswer::Yes);
        job.runner.runShredJob();
        QStringList left;
        // The "+" in the prefix selects lines whose bar has at least one mark, so a line at the
        // very start of the flush is not collected.
        for (const StatsDisplay &d : job.view.stats)
            if (d.statusLine && d.statusLine->startsWith(QLatin1String("Flushing to disk... +")))
                left << d.bytesLeft;
        QCOMPARE(left, (QStringList{"24576", "8192", "0"}));
        QCOMPARE(job.view.stats.last().statusLine,
                 QStringLiteral("Flushing to disk... ++++++++++++++++++++ 100%"));
    }

    // Rows: how the job ends, and whether Auto Shut Down then runs.
    void autoShutDownOnlyAfterWork_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("shutDown");
        QTest::newRow("all done") << "done" << true;
        // A missing file ends the job early but still counts as its end, so the computer shuts
        // down. Leaving at the password reminder and a request by the system to end do not.
        QTest::newRow("missing file") << "missing" << true;
        QTest::newRow("cancel at the password reminder") << "cancel" << false;
        QTest::newRow("system end request") << "interrupt" << false;
        // The expected true means that the command was tried: the fake records "shutDown" before
        // it returns shutDownStarts, and the failure is then told in a box.
        QTest::newRow("the command cannot start") << "cannot start" << true;
    }

    void autoShutDownOnlyAfterWork()
    {
        QFETCH(QString, ending);
        QFETCH(bool, shutDown);
        Job job;
        job.view.autoShutDownTicked = true;
        // "x" has no sign after the name, so no file is made and the entry is missing. The other
        // rows get 3000000 bytes, which gives the interrupt row a progress report to act on.
        job.list({ending == QLatin1String("missing") ? "x" : "a#3000000"});
        // The reminder opens when the password box is empty, so the text has to go before a cancel
        // can be given.
        if (ending == QLatin1String("cancel")) {
            job.view.passwordText.clear();
            job.prompter.cancelInput();
        }
        // Called at every report; after the first one the runner is already interrupted and
        // further calls change nothing in the outcome.
        if (ending == QLatin1String("interrupt"))
            job.view.onStats = [&](const StatsDisplay &) { job.runner.interrupt(); };
        job.view.shutDownStarts = ending != QLatin1String("cannot start");
        job.runner.runCipherJob();
        QCOMPARE(job.count("shutDown"), shutDown ? 1 : 0);
        QCOMPARE(job.titles().contains("Error"), ending == QLatin1String("cannot start"));
        if (ending == QLatin1String("cannot start")) {
            QCOMPARE(job.prompter.shown.last().text,
                     QStringLiteral("Auto Shut Down: the system's shut-down command could not "
                                    "be started, so the computer stays on."));
            QCOMPARE(job.prompter.shown.last().icon, PromptIcon::Error);
        }
    }

    // Rows: whether Boost is ticked before the job (so the threads that start take it) or
    // while it runs (so the threads that run follow it at once).
    void boostReachesEveryJobThread_data()
    {
        QTest::addColumn<bool>("beforeTheJob");
        QTest::newRow("ticked before the job") << true;
        QTest::newRow("ticked during the job") << false;
    }

    void boostReachesEveryJobThread()
    {
        QFETCH(bool, beforeTheJob);
        // Raising priority needs a nice value below 0, which an ordinary user may not set;
        // skipping keeps that from looking like a failure of the runner.
        if (::geteuid() != 0)
            QSKIP("only root may lower nice values below 0");
        Job job;
        job.list({QStringLiteral("a#%1").arg(6 << 20)});
        if (beforeTheJob)
            QVERIFY(JobThreads::setLevel(PriorityLevel::High));
        QMap<QString, int> raised;
        QMap<QString, int> lowered;
        job.view.onStats = [&](const StatsDisplay &) {
            // The measurement is made at the first report. Later reports find raised filled and
            // return, so they do not switch the level again.
            if (!raised.isEmpty())
                return;
            // A reader that has not started yet takes the level when it starts; wait for it,
            // so that both cases are seen.
            QElapsedTimer started;
            started.start();
            // Holds the window thread until the worker and both readers are registered, for at
            // most 5 seconds. If fewer come, the count of 3 after the job fails, so the test does
            // not hang.
            while (JobThreads::members().size() < 3 && started.elapsed() < 5000)
                QThread::msleep(1);
            if (!beforeTheJob)
                QVERIFY(JobThreads::setLevel(PriorityLevel::High));
            // Read before the level is lowered again; the second reading follows in the same call,
            // so both maps describe the threads of one moment in the job.
            raised = jobThreadNices();
            QVERIFY(JobThreads::setLevel(PriorityLevel::Normal));
            lowered = jobThreadNices();
        };
        // The checksum reads through the block pipeline, whose readers are threads too.
        job.runner.runChecksumJob();
        // The level belongs to JobThreads and not to this Job. Left at High, it would be taken by
        // the threads of the tests that follow.
        JobThreads::setLevel(PriorityLevel::Normal);
        // The worker and the pipeline's two readers.
        QCOMPARE(raised.size(), 3);
        // The keys have the form "id name", so the space in the filter ties the match to the start
        // of the thread's name.
        QCOMPARE(raised.keys().filter(" obscurion-read").size(), 2);
        QCOMPARE(raised.keys().filter(" obscurion-job").size(), 1);
        for (auto it = raised.cbegin(); it != raised.cend(); ++it)
            QCOMPARE(it.value(), -10);
        // Equal keys mean that no thread started or ended between the two readings, so every value
        // that went to -10 is seen to come back to 0.
        QCOMPARE(lowered.keys(), raised.keys());
        for (auto it = lowered.cbegin(); it != lowered.cend(); ++it)
            QCOMPARE(it.value(), 0);
    }

    void engineFailureGoesOnWithTheNextEntry_data()
    {
        QTest::addColumn<bool>("encrypt");
        QTest::addColumn<bool>("autoShutDown");
        QTest::newRow("encrypt") << true << false;
        QTest::newRow("self-decrypt with auto shut down") << false << true;
    }

    void engineFailureGoesOnWithTheNextEntry()
    {
        QFETCH(bool, encrypt);
        QFETCH(bool, autoShutDown);
        Job job;
        job.view.encrypt = encrypt;
        job.view.autoShutDownTicked = autoShutDown;
        job.list({"a#64", "b#64"});
        // The engine is refused when it opens a, while the file exists and passes the runner's own
        // search for it; this is therefore an engine failure and not a missing file.
        job.files.failOpen = job.path("a");
        job.runner.runCipherJob();

        QCOMPARE(job.prompter.shown.size(), 1);
        QCOMPARE(job.prompter.shown[0].title, QStringLiteral("Error"));
        QCOMPARE(job.prompter.shown[0].icon, PromptIcon::Error);
        QCOMPARE(
            job.prompter.shown[0].text,
            QStringLiteral("Permission denied\r\nRemember that you cannot edit read-only files."));
        QVERIFY(!job.changed("a"));
        // Encrypting changes b in place. An archive is a new file next to its source, so there the
        // presence of b.exe and the absence of a.exe are checked.
        if (encrypt)
            QVERIFY(job.changed("b"));
        else
            QVERIFY(job.exists("b.exe") && !job.exists("a.exe"));
        QCOMPARE(job.count("unlock"), 1);
        const QStringList steps = job.view.steps();
        // The unlock comes after the counter of the second entry, so the failure of the first did
        // not free the window in mid-job.
        QVERIFY(steps.indexOf("unlock") > steps.indexOf("counter 2/2"));
        QCOMPARE(job.count("shutDown"), autoShutDown ? 1 : 0);
        const QString method = encrypt ? "method encrypt" : "method self-decrypt";
        // From "unlock" to the end the steps are compared exactly: the idle steps, the method the
        // job ran with and, when ticked, the shutdown as the very last.
        QCOMPARE(steps.mid(steps.indexOf("unlock")),
                 IdleSteps + QStringList{method} +
                     (autoShutDown ? QStringList{"shutDown"} : QStringList{}));
        QCOMPARE(job.view.encrypt, encrypt);
    }

    void otherFailuresAreReportedWithTheirDescription()
    {
        Job job;
        job.list({"a#64"});
        job.files.failOpen = job.path("a");
        job.files.failure = {61, QStringLiteral("No space left on device")};
        job.runner.runCipherJob();
        QCOMPARE(job.prompter.shown.size(), 1);
        // An exact comparison, so it also shows that the hint about read-only files is left out
        // when the cause is something else.
        QCOMPARE(job.prompter.shown[0].text, QStringLiteral("No space left on device"));
    }

    void beepText_data()
    {
        QTest::addColumn<int>("milliseconds");
        QTest::addColumn<QString>("seconds");
        // Milliseconds are divided by 1000 and trailing zeros are dropped: 1500 gives "1.5", 2000
        // gives "2" and 12340 gives "12.34".
        QTest::newRow("1500") << 1500 << "1.5";
        QTest::newRow("500") << 500 << "0.5";
        QTest::newRow("2000") << 2000 << "2";
        QTest::newRow("1") << 1 << "0.001";
        QTest::newRow("12340") << 12340 << "12.34";
    }

    void beepText()
    {
        QFETCH(int, milliseconds);
        QFETCH(QString, seconds);
        // Nothing is listed, so the job goes straight to its end signals; that is enough to hear
        // the beep.
        Job job;
        job.view.beepTicked = true;
        job.view.duration = milliseconds;
        job.runner.runCipherJob();
        const qsizetype beep =
            job.view.events.indexOf(QStringLiteral("beep 1000 %1").arg(milliseconds));
        // indexOf gives -1 when the event is absent, and at 0 there would be no event before it;
        // above 0 the access to beep - 1 is valid.
        QVERIFY(beep > 0);
        QCOMPARE(job.view.events[beep - 1],
                 QStringLiteral("status Generating 1000Hz for %1 seconds...").arg(seconds));
    }

    void longArchivePasswordIsCutOncePerJob()
    {
        Job job;
        job.view.encrypt = false;
        // 300 characters are cut to 254. Two files are listed to show that the warning comes once
        // for the job and that the view's password is replaced by the cut one.
        job.view.passwordText = QString(300, QLatin1Char('k'));
        job.list({"a#64", "b#64"});
        job.runner.runCipherJob();
        QCOMPARE(job.titles(), QStringList{"Long Password"});
        QCOMPARE(job.prompter.shown[0].icon, PromptIcon::Warning);
        QCOMPARE(job.view.passwordText, QString(254, QLatin1Char('k')));
        // The archive is the one the cut password makes.
        const QString reference = job.path("ref");
        QVERIFY(writeAll(reference, job.before["a"]));
        RecordingObserver observer;
        // Built by the engine alone from the same bytes with a password that is 254 characters
        // long from the start; an identical archive proves that the runner passed on the cut
        // password.
        QVERIFY(
            BuildSelfDecryptor(reference, QByteArray(254, 'k'), selfDecryptorImage(), {observer})
                .ok());
        QVERIFY(readAll(job.path("a.exe")) == readAll(reference + ".exe"));
        QVERIFY(job.exists("b.exe"));
    }

    void passwordOutsideTheCodeTableIsRefused_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("refused");
        // Neither the Greek letter nor the emoji has a code in the table, and one such character
        // is enough: the "mega" and the "x" beside them do not help.
        QTest::newRow("Greek") << QStringLiteral("\u03A9mega") << true;
        QTest::newRow("emoji") << QStringLiteral("x\U0001F600") << true;
        QTest::newRow("euro sign and accents") << QStringLiteral("\u20AC\u00E9\u00FF") << false;
    }

    void passwordOutsideTheCodeTableIsRefused()
    {
        QFETCH(QString, password);
        QFETCH(bool, refused);
        Job job;
        job.view.passwordText = password;
        job.list({"a#64", "b#64"});
        job.runner.runCipherJob();
        // A refusal ends the job before the first change: one box, both files as they were and no
        // end signals.
        QCOMPARE(job.titles(), refused ? QStringList{"Error"} : QStringList{});
        QCOMPARE(job.changed("a"), !refused);
        QCOMPARE(job.changed("b"), !refused);
        QCOMPARE(job.count("flash"), refused ? 0 : 1);
        // The refusal never shows the password.
        if (refused)
            QVERIFY(!job.prompter.shown[0].text.contains(password));
    }

    void archivePasswordsTheSelfDecryptorCannotTakeAreRefused_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("encrypt");
        QTest::addColumn<bool>("refused");
        QTest::newRow("a tab") << QStringLiteral("a\tb") << false << true;
        // NUL stands first, so code that took the password for a zero-ended string would see an
        // empty one.
        QTest::newRow("NUL") << QString(QChar(0)) + "x" << false << true;
        // Code 31 is the last control character before the space at 32, and 127 in the next row
        // lies directly above the printable codes; together they mark both borders of the refused
        // ranges.
        QTest::newRow("code 31") << QStringLiteral("x\x1F") << false << true;
        QTest::newRow("DEL") << QStringLiteral("x\x7F") << false << true;
        QTest::newRow("codes 128 and 255") << QStringLiteral("\u20AC\u00FF") << false << false;
        // The password has 255 characters with the tab at the end. Cutting to 254 removes the tab,
        // so the check must look at the cut password and accept it.
        QTest::newRow("a control character cut away") << QString(254, 'k') + "\t" << false << false;
        QTest::newRow("encrypt takes control characters")
            << QStringLiteral("a\tb") << true << false;
    }

    void archivePasswordsTheSelfDecryptorCannotTakeAreRefused()
    {
        QFETCH(QString, password);
        QFETCH(bool, encrypt);
        QFETCH(bool, refused);
        Job job;
        job.view.encrypt = encrypt;
        job.view.passwordText = password;
        job.list({"a#64", "b#64"});
        job.runner.runCipherJob();
        QStringList titles = job.titles();
        // The row with the cut password also shows the length warning, which is not what this test
        // is about.
        titles.removeAll(QStringLiteral("Long Password"));
        QCOMPARE(titles, refused ? QStringList{"Error"} : QStringList{});
        const QString made = encrypt ? QString() : QStringLiteral(".exe");
        // For an archive the result is a.exe beside the source; for encryption it is the changed
        // source itself.
        QCOMPARE(encrypt ? job.changed("a") : job.exists("a" + made), !refused);
        QCOMPARE(encrypt ? job.changed("b") : job.exists("b" + made), !refused);
        if (refused)
            QVERIFY(job.prompter.shown.last().text.contains(
                "which the password box of a self-decrypting archive cannot take"));
    }

    void fileListedTwiceIsTransformedOnce()
    {
        Job job;
        job.list({"a#64", "b#64"});
        // Further paths that lead to the same file a. The runner has to recognise the file behind
        // them, as their text differs from the first entry.
        const QStringList others = makeAllOtherNames(job.dir.path(), "a");
        job.view.entries << others;
        job.runner.runCipherJob();
        // One box for each further name, and no other box.
        QCOMPARE(job.titles(), QStringList(others.size(), "File listed twice"));
        // The box ends with the path the file was first listed under, which tells the user which
        // entry was done.
        QVERIFY(job.prompter.shown[0].text.endsWith(job.path("a")));
        // A second pass with the same password would give back the old bytes, so a changed file is
        // what shows that an extra pass did not undo the first.
        QVERIFY(job.changed("a"));
        QVERIFY(job.changed("b"));
        QCOMPARE(job.count("flash"), 1);
    }

    void shredNamesTheFileItCouldNotDelete()
    {
        Job job;
        job.list({"a#10", "b#10"});
        // Overwriting and renaming still work and the removal alone fails, so the data is gone
        // while a file with a new name stays in the folder.
        job.files.failRemove = true;
        job.prompter.answer(PromptAnswer::Yes);
        job.runner.runShredJob();
        QCOMPARE(job.titles(), (QStringList{"Confirmation", "Error", "Error"}));
        // By the random name each has now, and without the read-only hint: it was written.
        const QStringList left = QDir(job.dir.path()).entryList(QDir::Files);
        QCOMPARE(left.size(), 2);
        for (int i = 0; i < 2; ++i) {
            // Box 0 is the confirmation, so the error for file i is box 1 + i.
            const QString text = job.prompter.shown[1 + i].text;
            QVERIFY2(text.startsWith("overwritten but not deleted: Permission denied\r\n" +
                                     job.dir.path() + "/"),
                     qPrintable(text));
            const QString name = text.section('/', -1);
            QVERIFY(left.contains(name));
            QCOMPARE(name.size(), 1);
            // The old names no longer exist, so a message that gave them would point the user to
            // nothing.
            QVERIFY(name != "a" && name != "b");
            QVERIFY(!text.contains("read-only"));
        }
        // A file that could not be deleted does not count towards the total, although its bytes
        // were overwritten.
        QCOMPARE(job.view.total.sum, 0);
    }

    // Rows: the File List, the files said to be on storage the overwrite may not reach, the
    // answer to the warning box, whether the box is shown, and the files left afterwards.
    void shredWarnsBeforeTheFirstChange_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("unreachable");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>("boxShown");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("none warned")
            << QStringList{"a#10", "b#10"} << QStringList{} << false << false << QStringList{};
        QTest::newRow("warned, Yes")
            << QStringList{"a#10", "b#10"} << QStringList{"b"} << true << true << QStringList{};
        QTest::newRow("warned, No changes nothing")
            << QStringList{"a#10", "b#10"} << QStringList{"b"} << false << true
            << QStringList{"a", "b"};
        // The search for files to warn about ends at the missing x, because the job will not get
        // past it. No box opens for b, a is shredded and b stays.
        QTest::newRow("behind a missing file")
            << QStringList{"a#10", "x", "b#10"} << QStringList{"b"} << false << false
            << QStringList{"b"};
    }

    void shredWarnsBeforeTheFirstChange()
    {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, unreachable);
        QFETCH(bool, yes);
        QFETCH(bool, boxShown);
        QFETCH(QStringList, left);
        Job job;
        job.view.autoTrans = true;
        job.view.beepTicked = true;
        job.view.autoShutDownTicked = true;
        job.list(entries);
        for (const QString &name : unreachable) {
            StorageFacts facts;
            // Two separate facts, the file system and a drive that is not rotational, so that the
            // box has to join two reasons in one line for the file.
            facts.fileSystemType = QStringLiteral("btrfs");
            facts.traits = fileSystemTraits(facts.fileSystemType);
            facts.rotational = false;
            job.storage[job.path(name)] = facts;
        }
        // Answers the confirmation; the warning box comes second and takes the next answer, which
        // is queued just for rows that show the box.
        job.prompter.answer(PromptAnswer::Yes);
        if (boxShown)
            job.prompter.answer(yes ? PromptAnswer::Yes : PromptAnswer::No);
        job.runner.runShredJob();

        const QStringList titles = job.titles();
        // Looks at the second box alone. mid() gives an empty list when there is none, and in the
        // row with a missing file that place is taken by another title.
        QCOMPARE(titles.mid(1, 1).contains("Shred"), boxShown);
        if (boxShown) {
            const auto &box = job.prompter.shown[1];
            QCOMPARE(box.icon, PromptIcon::Warning);
            QCOMPARE(box.buttons, PromptButtons::YesNo);
            QCOMPARE(box.text,
                     "The overwrite may not reach the old data of this file:\r\n\r\n" +
                         job.path("b") +
                         "\r\n    btrfs writes changed blocks to new places (copy-on-write); on "
                         "an SSD or flash drive, which writes blocks to new places\r\n\r\nShred "
                         "anyway? No ends the job and leaves every file as it is.");
        }
        QStringList remaining;
        // QMap returns its keys sorted, so the expected names in the rows have to be in
        // alphabetical order.
        for (const QString &name : job.before.keys())
            if (job.exists(name))
                remaining << name;
        QCOMPARE(remaining, left);
        for (const QString &name : left)
            QVERIFY(!job.changed(name));
        // After No to the warning not a single write may have reached the files, not even to a,
        // which had no warning of its own. The window still goes back to its idle look.
        const bool backedOut = boxShown && !yes;
        if (backedOut) {
            QCOMPARE(job.files.writes.load(), 0);
            QCOMPARE(job.count("flash") + job.count("shutDown"), 0);
            QVERIFY(job.view.steps().contains("transparency 10"));
        }
        QCOMPARE(job.count("unlock"), 1);
    }

    // Rows: the confirmation answer, the File List, a STOP at the first progress report,
    // the files left afterwards, the byte total and the boxes after the confirmation.
    void shredJob_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<bool>("stopAtFirst");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QStringList>("boxes");

        QTest::newRow("No leaves everything") << false << QStringList{"a#10"} << false
                                              << QStringList{"a"} << qint64(0) << QStringList{};
        QTest::newRow("10 bytes") << true << QStringList{"a#10"} << false << QStringList{}
                                  << qint64(10) << QStringList{};
        // The first entry deletes a, so the second finds no file and ends the job: b is left and
        // the total stays at 10.
        QTest::newRow("same path twice")
            << true << QStringList{"a#10", "a", "b#20"} << false << QStringList{"b"} << qint64(10)
            << QStringList{"File not found"};
        QTest::newRow("second missing")
            << true << QStringList{"a#10", "x", "b#20"} << false << QStringList{"b"} << qint64(10)
            << QStringList{"File not found"};
        QTest::newRow("empty file") << true << QStringList{"e=", "b#20"} << false << QStringList{}
                                    << qint64(20) << QStringList{};
        // The total takes the full three blocks of a plus the 20 bytes of b, although the STOP cut
        // the overwrite of a short.
        QTest::newRow("stop deletes all the same")
            << true << QStringList{QStringLiteral("a#%1").arg(3 * EngineBlockSize), "b#20"} << true
            << QStringList{} << qint64(3 * EngineBlockSize + 20) << QStringList{"STOP"};
    }

    void shredJob()
    {
        QFETCH(bool, confirm);
        QFETCH(QStringList, entries);
        QFETCH(bool, stopAtFirst);
        QFETCH(QStringList, left);
        QFETCH(qint64, total);
        QFETCH(QStringList, boxes);
        Job job;
        job.list(entries);
        job.prompter.answer(confirm ? PromptAnswer::Yes : PromptAnswer::No);
        job.view.onStats = [&](const StatsDisplay &) {
            // The confirmation is the first box, so a size above 1 means that STOP has been asked
            // already.
            if (!stopAtFirst || job.prompter.shown.size() > 1)
                return;
            job.prompter.answer(PromptAnswer::Yes);
            job.runner.stop();
        };
        job.runner.runShredJob();

        const auto &confirmation = job.prompter.shown.first();
        QCOMPARE(confirmation.title, QStringLiteral("Confirmation"));
        QCOMPARE(confirmation.text,
                 QStringLiteral("Are you sure you want to shred this file? You will not be able "
                                "to recover it's data!"));
        QCOMPARE(confirmation.buttons, PromptButtons::YesNo);
        QCOMPARE(confirmation.icon, PromptIcon::None);
        QCOMPARE(job.titles().mid(1), boxes);
        QStringList remaining;
        for (const QString &name : job.before.keys())
            if (job.exists(name))
                remaining << name;
        QCOMPARE(remaining, left);
        for (const QString &name : left)
            QVERIFY(!job.changed(name));
        // Empty and untouched files add nothing; in the row with e and b the sum is 0 + 20.
        QCOMPARE(job.view.total.sum, total);
        // The settings that keep the total live on the window thread.
        for (QThread *thread : job.view.total.addedOn)
            QVERIFY(thread == QThread::currentThread());
        // The confirmation comes before the window is locked, so after No there is not even a
        // "lock" to undo.
        if (!confirm)
            QVERIFY(job.view.events.isEmpty());
        if (job.before.contains("e")) // the empty file has no position to report
            QVERIFY(!job.view.statsAt.contains("1/2") && job.view.statsAt.contains("2/2"));
    }

    // Rows: the File List, a file that cannot be opened, a STOP at the first report, the
    // lines listed (%a stands for the path of a), the byte total and the boxes.
    void checksumJob_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("unreadable");
        QTest::addColumn<bool>("stopAtFirst");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QStringList>("boxes");

        // Bytes go in turn to four places, each shown in hexadecimal without leading zeros. The
        // fifth byte of b, 01, falls on the first place again, where 01 XOR 01 gives 0. The total
        // is 4 + 5 = 9 bytes.
        QTest::newRow("two files in order")
            << QStringList{"a=FF10000A", "b=0102030401"} << "" << false
            << QStringList{"FF/10/0/A <- %a", "0/2/3/4 <- %b"} << qint64(9) << QStringList{};
        // Reading does no harm twice, so here the repeated file is neither refused nor missing and
        // its 4 bytes count both times.
        QTest::newRow("same file twice")
            << QStringList{"a=01020304", "a"} << "" << false
            << QStringList{"1/2/3/4 <- %a", "1/2/3/4 <- %a"} << qint64(8) << QStringList{};
        QTest::newRow("second missing")
            << QStringList{"a=01020304", "x", "b=01"} << "" << false << QStringList{"1/2/3/4 <- %a"}
            << qint64(4) << QStringList{"File not found"};
        QTest::newRow("empty file") << QStringList{"e="} << "" << false
                                    << QStringList{"0/0/0/0 <- %e"} << qint64(0) << QStringList{};
        // A partial value would look like a valid checksum, so the line says "stopped" instead.
        // The total still takes the whole size of a, three blocks, plus the 4 bytes of b.
        QTest::newRow("stopped is not a checksum")
            << QStringList{QStringLiteral("a#%1").arg(3 * EngineBlockSize), "b=01020304"} << ""
            << true << QStringList{"stopped <- %a", "1/2/3/4 <- %b"}
            << qint64(3 * EngineBlockSize + 4) << QStringList{"STOP"};
        // The cause stands in the line where the checksum would be and no box opens, so the list
        // goes on to b. The unread file adds nothing to the total of 4.
        QTest::newRow("unreadable file shows why")
            << QStringList{"a=01020304", "b=01020304"} << "a" << false
            << QStringList{"Permission denied <- %a", "1/2/3/4 <- %b"} << qint64(4)
            << QStringList{};
    }

    void checksumJob()
    {
        QFETCH(QStringList, entries);
        QFETCH(QString, unreadable);
        QFETCH(bool, stopAtFirst);
        QFETCH(QStringList, lines);
        QFETCH(qint64, total);
        QFETCH(QStringList, boxes);
        Job job;
        // Left over on purpose: the comparison of the lines fails if the job does not clear the
        // list before it starts.
        job.view.checksumLines << "from an earlier job";
        job.list(entries);
        if (!unreadable.isEmpty())
            job.files.failOpen = job.path(unreadable);
        job.view.onStats = [&](const StatsDisplay &) {
            if (!stopAtFirst || !job.prompter.shown.isEmpty())
                return;
            job.prompter.answer(PromptAnswer::Yes);
            job.runner.stop();
        };
        job.runner.runChecksumJob();

        // The folder's path is known only at run time, so %a at the end of a row's line is turned
        // into it here.
        for (QString &line : lines)
            line.replace(QRegularExpression("%(\\w)$"), job.dir.path() + "/\\1");
        QCOMPARE(job.view.checksumLines, lines);
        QCOMPARE(job.view.total.sum, total);
        // Without this the loop below would pass on an empty list and prove nothing about the
        // thread.
        if (total > 0)
            QVERIFY(!job.view.total.addedOn.isEmpty());
        for (QThread *thread : job.view.total.addedOn)
            QVERIFY(thread == QThread::currentThread());
        QCOMPARE(job.titles(), boxes);
        if (boxes.contains("File not found"))
            QCOMPARE(job.prompter.shown.last().text, MissingText + " \r\n" + job.path("x"));
        const QStringList steps = job.view.steps();
        QCOMPARE(steps.mid(0, 4), (QStringList{"lock", "timer off", "checksums cleared",
                                               "counter 1/" + QString::number(entries.size())}));
        // A missing file ends the job early, and then the list does not take the focus.
        QCOMPARE(steps.contains("checksums focused"), !boxes.contains("File not found"));
        for (const QString &name : job.before.keys())
            QVERIFY(!job.changed(name));
    }

    // A folder entry stands for its files. The tree: d/a, d/sub/b, d/sub/c, links d/sub/tofile
    // and d/tofolder, an empty d/empty and a journal. Rows: the job, the boxes after any
    // confirmation, what the last box names, the checksum lines (%x: the path of d/x), which
    // files are left as they were, and which are gone.
    void folderEntries_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("vanishes");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QStringList>("named");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("unchanged");
        QTest::addColumn<QStringList>("gone");
        const QStringList links{"sub/tofile: a symbolic link; skipped",
                                "tofolder: a symbolic link; skipped"};
        // Byte order puts "a" before "sub/b" and "sub/c". The empty c gives four zeros, and the
        // two links get no line but are named in the box at the end.
        QTest::newRow("checksum: one line per file in byte order")
            << "checksum"
            << "" << QStringList{"Error"} << links
            << QStringList{"1/2/3/4 <- %a", "FF/10/0/A <- %sub/b", "0/0/0/0 <- %sub/c"}
            << QStringList{"a", "sub/b", "sub/c"} << QStringList{};
        // c is empty, so encrypting it leaves no bytes that could differ; it counts as unchanged
        // although it was not skipped.
        QTest::newRow("encrypt: every file, links named")
            << "encrypt"
            << "" << QStringList{"Error"} << links << QStringList{} << QStringList{"sub/c"}
            << QStringList{};
        // The file is listed when the folder is walked and is gone when it is opened. The failure
        // is named in the same box as the links, and the files after it are still done.
        QTest::newRow("a file that goes away before its turn")
            << "encrypt"
            << "sub/b" << QStringList{"Error"}
            << QStringList{"sub/b: No such file or directory"} + links << QStringList{}
            << QStringList{"sub/c"} << QStringList{"sub/b"};
        QTest::newRow("shred: every file, the emptied folders removed")
            << "shred"
            << "" << QStringList{"Error"} << links << QStringList{} << QStringList{}
            << QStringList{"a", "sub/b", "sub/c", "empty"};
        QTest::newRow("self-decrypt refuses a folder")
            << "sfx"
            << "" << QStringList{"Error"} << QStringList{"A self-decrypting archive holds one file"}
            << QStringList{} << QStringList{"a", "sub/b", "sub/c"} << QStringList{};
    }

    void folderEntries()
    {
        QFETCH(QString, kind);
        QFETCH(QString, vanishes);
        QFETCH(QStringList, boxes);
        QFETCH(QStringList, named);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, unchanged);
        QFETCH(QStringList, gone);
        Job job;
        QVERIFY(QDir(job.dir.path()).mkpath("d/sub") && QDir(job.dir.path()).mkpath("d/empty"));
        // list() is used here to make the files and remember their bytes; the entries it adds are
        // replaced below by the folder and the file after it.
        job.list({"d/a=01020304", "d/sub/b=FF10000A", "d/sub/c=", "d/.a.obscurion-journal=00",
                  "after=0102"});
        job.view.entries = QStringList{job.path("d"), job.path("after")};
        // The target of a relative link counts from the link's own folder: "../a" in d/sub is d/a,
        // and "sub" in d is d/sub. Following either link would do a file twice.
        QVERIFY(QFile::link("../a", job.path("d/sub/tofile")));
        QVERIFY(QFile::link("sub", job.path("d/tofolder")));
        if (!vanishes.isEmpty())
            job.files.beforeStep = [&](const QString &path, FailingFiles::Step step, int) {
                // Removes b just before it is opened, when the walk of the folder has already
                // counted it.
                if (step == FailingFiles::Step::Open && path == job.path("d/sub/b"))
                    QFile::remove(job.path("d/" + vanishes));
            };
        if (kind == "checksum")
            job.runner.runChecksumJob();
        else if (kind == "shred")
            job.prompter.answer(PromptAnswer::Yes), job.runner.runShredJob();
        else
            job.view.encrypt = kind == "encrypt", job.runner.runCipherJob();

        QStringList titles = job.titles();
        if (kind == "shred") {
            QCOMPARE(titles.takeFirst(), QStringLiteral("Confirmation"));
            // The three are a, sub/b and sub/c; the links and the journal are not counted.
            QVERIFY(job.prompter.shown.first().text.endsWith(
                "\r\n\r\nThe folders on the File List hold 3 files."));
        }
        QCOMPARE(titles, boxes);
        for (const QString &text : named)
            QVERIFY2(job.prompter.shown.last().text.contains(text),
                     qPrintable(job.prompter.shown.last().text));
        // These names may contain a slash, so everything after the % is taken, not just one
        // letter.
        for (QString &line : lines)
            line.replace(QRegularExpression("%(.*)$"), job.path("d") + "/\\1");
        if (kind == "checksum")
            QCOMPARE(job.view.checksumLines,
                     lines + QStringList{"1/2/0/0 <- " + job.path("after")});
        // The folder is one entry: one counter, the selection on the folder, then the next.
        QCOMPARE(job.count("counter 1/2"), 1);
        // The skipped links brought an error box, yet the job went on to its end and gave its
        // signals once.
        QCOMPARE(job.count("flash"), 1);
        QCOMPARE(job.view.selected, 1);
        for (const QString &name : {"a", "sub/b", "sub/c"}) {
            const QString file = "d/" + name;
            if (gone.contains(name))
                QVERIFY2(!job.exists(file), qPrintable(file));
            else
                QCOMPARE(job.changed(file), !unchanged.contains(name));
        }
        QCOMPARE(job.exists("d/empty"), !gone.contains("empty"));
        // The byte total counts the folder's files (a, sub/b, sub/c) and the entry after it.
        if (kind == "checksum" || kind == "shred")
            QCOMPARE(job.view.total.sum, 10);
        // A journal in a folder is not part of the job: its bytes stay as they were in every row,
        // shred included.
        QVERIFY(!job.changed("d/.a.obscurion-journal"));
        // The entry after the folder is done in each row. For an archive its source stays
        // unchanged, as for a checksum; just encryption changes it in place.
        if (kind == "shred")
            QVERIFY(!job.exists("after"));
        else
            QCOMPARE(job.changed("after"), kind == "encrypt");
    }

    void folderFailuresInOneBox()
    {
        // 23 failures against a limit of 20: f0 to f19 are listed, while f20, f21 and the
        // read-only file fall under "and 3 more".
        std::vector<FolderFailure> failures;
        for (int i = 0; i < 22; ++i)
            failures.push_back(
                {QStringLiteral("/d/f%1").arg(i), {57, QStringLiteral("I/O error")}});
        // Placed behind the limit on purpose: the hint about read-only files has to appear
        // although this failure is not among the listed ones.
        failures.push_back({QStringLiteral("/d/ro"), {75, QStringLiteral("Permission denied")}});
        const QString text = folderFailureText(QStringLiteral("/d"), failures, 20);
        const QStringList lines = text.split(QStringLiteral("\r\n"));
        QCOMPARE(lines.mid(0, 4), (QStringList{"Some files of this folder were not done:", "/d", "",
                                               "/d/f0: I/O error"}));
        QCOMPARE(lines.filter(QRegularExpression("^/d/f\\d+: I/O error$")).size(), 20);
        QCOMPARE(lines.mid(lines.size() - 2),
                 (QStringList{"and 3 more", "Remember that you cannot edit read-only files."}));
        // 512 of 2048 bytes are 25%, and the 512 bytes are shown as 1 KB, rounded up. With a size
        // of 0 there is no share to work out, so the path stands alone.
        QCOMPARE(FolderRun::statusText("/d/a", 512, 2048),
                 QStringLiteral("/d/a  (job 25%, 1 of 2 KB)"));
        QCOMPARE(FolderRun::statusText("/d/a", 512, 0), QStringLiteral("/d/a"));
    }

    void shredDoesNotWalkALinkToAFolder()
    {
        Job job;
        QVERIFY(QDir(job.dir.path()).mkpath("d"));
        job.list({"d/a=01"});
        // The link itself is the entry, not something found inside a folder. It must end in an
        // error, with no count of files in the confirmation and with d/a untouched.
        QVERIFY(QFile::link("d", job.path("link")));
        job.view.entries = QStringList{job.path("link")};
        job.prompter.answer(PromptAnswer::Yes);
        job.runner.runShredJob();
        QCOMPARE(job.titles(), (QStringList{"Confirmation", "Error"}));
        QVERIFY(!job.prompter.shown.first().text.contains("folders"));
        QVERIFY(!job.changed("d/a"));
    }

    void stopEndsTheFileInWorkAndTheRestOfTheFolder()
    {
        Job job;
        QVERIFY(QDir(job.dir.path()).mkpath("d"));
        // Larger than the files held back for a batch, which run without a progress of their own.
        const QString size = QString::number(CryptBatch::SmallFile + 1);
        job.list({"d/a#" + size, "d/b#" + size, "after#3000"});
        job.view.entries = QStringList{job.path("d"), job.path("after")};
        job.view.onStats = [&](const StatsDisplay &) {
            // The folder is entry 1 of 2 however many files it holds, so this matches work inside
            // the folder and not the file after it.
            if (job.view.counter != QLatin1String("1/2") || !job.prompter.shown.isEmpty())
                return;
            job.prompter.answer(PromptAnswer::Yes);
            job.runner.stop();
        };
        job.runner.runCipherJob();
        QCOMPARE(job.titles(), QStringList{"STOP"});
        // The file in work ends as a STOP leaves it (as it was, or done when the STOP came
        // after its last block); the rest of the folder is not touched.
        QVERIFY(!job.changed("d/b"));
        // The STOP covers the whole folder entry and no more: the next entry on the list is still
        // encrypted.
        QVERIFY(job.changed("after"));
    }

    void folderWorkGoesOnWhileTheWindowIsBusy_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("checksum") << "checksum";
        QTest::newRow("shred") << "shred";
    }

    void folderWorkGoesOnWhileTheWindowIsBusy()
    {
        // The window thread may be busy (painting a window it just showed) when a folder's
        // first position comes: the files go on meanwhile, and the position is shown when
        // the window gets to it.
        QFETCH(QString, kind);
        Job job;
        QVERIFY(QDir(job.dir.path()).mkpath("d"));
        const QStringList files{"d/a#100", "d/b#100", "d/c#100", "d/e#100"};
        job.list(files);
        job.view.entries = QStringList{job.path("d")};
        job.view.passwordText = QStringLiteral("Lanterns");
        // Atomic because the engine's side counts here while the window thread reads the value in
        // its waiting loop.
        std::atomic<int> opened = 0;
        job.files.beforeStep = [&](const QString &, FailingFiles::Step step, int) {
            opened += step == FailingFiles::Step::Open;
        };
        int openedWhileBusy = -1;
        job.view.onStats = [&](const StatsDisplay &) {
            if (openedWhileBusy >= 0)
                return;
            // Sleeping without an event loop makes the window thread truly deaf: nothing posted to
            // it is delivered until the loop ends. If the files waited for the window, the count
            // would stand still and the loop would give up after 5 seconds.
            QElapsedTimer busy;
            busy.start();
            while (opened < files.size() && busy.elapsed() < 5000)
                QThread::msleep(1);
            openedWhileBusy = opened;
        };
        if (kind == QLatin1String("checksum")) {
            job.runner.runChecksumJob();
            QCOMPARE(job.titles(), QStringList{});
            QCOMPARE(job.view.checksumLines.size(), files.size());
        } else {
            job.prompter.answer(PromptAnswer::Yes);
            job.runner.runShredJob();
            QCOMPARE(job.titles(), QStringList{"Confirmation"});
            // The folder itself has gone too, since every file in it was shredded and it was left
            // empty.
            QVERIFY(!job.exists("d"));
        }
        // All four files had to be opened during the first refresh. A job with no report at all
        // leaves the -1 and fails here as well.
        QVERIFY2(openedWhileBusy >= int(files.size()),
                 qPrintable(QStringLiteral("%1 files opened").arg(openedWhileBusy)));
    }

    void readOnlyFileIsChecksummed()
    {
        Job job;
        job.list({"a=FF10000A"});
        // The attribute keeps even root from writing, which plain file permissions would not do,
        // so the test also holds for a run as root.
        ImmutableFile immutable(job.path("a"));
        if (!immutable.ok())
            QSKIP("chattr +i is not available here, so root cannot be kept from writing");
        job.runner.runChecksumJob();
        QCOMPARE(job.view.checksumLines, QStringList{"FF/10/0/A <- " + job.path("a")});
        // And the cipher reports it with the read-only hint.
        job.runner.runCipherJob();
        // One box after both jobs: the checksum needed no right to write and showed none, so this
        // one comes from the cipher.
        QCOMPARE(job.titles(), QStringList{"Error"});
        QVERIFY(job.prompter.shown[0].text.endsWith(
            "\r\nRemember that you cannot edit read-only files."));
        QVERIFY(!job.changed("a"));
    }

    void emptyChecksumListIsNotShown()
    {
        Job job;
        job.runner.runChecksumJob();
        // With nothing to list the checksum window is not opened, yet the old lines are cleared
        // and the focus step at the end still comes.
        QVERIFY(!job.view.checksumsShown);
        QCOMPARE(job.view.steps().mid(0, 3), (QStringList{
                                                 "lock",
                                                 "timer off",
                                                 "checksums cleared",
                                             }));
        QVERIFY(job.view.steps().contains("checksums focused"));
    }

    void staleStopIsClearedWhenAJobStarts()
    {
        Job job;
        job.list({"a#100"});
        // A STOP confirmed after the last progress check of a job: nothing was left to stop.
        job.view.onEvent = [&](const QString &event) {
            // "idle stats" is recorded once per job, so the check for a box already shown keeps
            // the second job from being stopped as well.
            if (event != QLatin1String("idle stats") || !job.prompter.shown.isEmpty())
                return;
            job.prompter.answer(PromptAnswer::Yes);
            job.runner.stop();
        };
        job.runner.runCipherJob();
        QCOMPARE(job.titles(), QStringList{"STOP"});
        job.runner.runCipherJob();
        // Encrypted twice (two jobs) and so restored, whatever the first STOP did.
        QVERIFY(!job.changed("a"));
    }

    void interruptLeavesTheFileAndEndsTheJob()
    {
        Job job;
        job.view.beepTicked = true;
        job.view.autoShutDownTicked = true;
        job.list({QStringLiteral("a#%1").arg(3 * EngineBlockSize), "b#100"});
        // Interrupts at the first report, while a is partly encrypted and b has not been reached.
        job.view.onStats = [&](const StatsDisplay &) { job.runner.interrupt(); };
        job.runner.runCipherJob();
        QVERIFY(job.runner.interrupted());
        // The file in work is put back and not left half done; unlike a STOP, the interrupt also
        // keeps b from being started.
        QVERIFY(!job.changed("a"));
        QVERIFY(!job.changed("b"));
        // Counts cannot be negative, so a sum of 0 means that none of the three events happened:
        // no signals, no shutdown and no second entry.
        QCOMPARE(job.count("flash") + job.count("shutDown") + job.count("counter 2/2"), 0);
        QCOMPARE(job.count("unlock"), 1);
        // An interrupt asks nothing, since nobody may be there to answer.
        QVERIFY(job.prompter.shown.isEmpty());
    }

    void pauseAndStopDoNothingWhileIdle()
    {
        Job job;
        // Without a running job these calls return without opening a box or touching the window; a
        // box here would use an answer nobody queued.
        job.runner.pause();
        job.runner.stop();
        job.runner.interrupt();
        QVERIFY(job.prompter.shown.isEmpty());
        QVERIFY(job.view.events.isEmpty());
    }
};

// The view is a fake, so an application without a GUI is enough. Its event loop is still needed,
// as the hooks post their clicks to the window thread through it.
QTEST_GUILESS_MAIN(TestJobRunner)
#include "tst_jobrunner.moc"
