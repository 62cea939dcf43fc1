// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineFakes.h"
#include "FailingFiles.h"
#include "FakeJobView.h"
#include "FolderRun.h"
#include "JobRunner.h"
#include "OtherNames.h"
#include "ScriptedPrompter.h"

#include "BuildSelfDecryptor.h"
#include "CryptBatch.h"
#include "CryptFile.h"
#include "SelfDecryptorImage.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace obscurion;
using namespace obscurion::testing;

namespace {

const QString Reminder = QStringLiteral("You forgot something...");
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
    JobRunner runner{view, prompter, JobEnvironment{clock, files}};
    QMap<QString, QByteArray> before;

    Job()
    {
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
            const QString name = entry.left(hex >= 0 ? hex : count >= 0 ? count : entry.size());
            if (hex >= 0 || count >= 0) {
                const QByteArray data = hex >= 0
                                            ? QByteArray::fromHex(entry.mid(hex + 1).toLatin1())
                                            : patternBytes(entry.mid(count + 1).toInt(), 3);
                QVERIFY(writeAll(path(name), data));
                before[name] = data;
            }
            view.entries << path(name);
        }
    }
    bool changed(const QString &name) const { return readAll(path(name)) != before.value(name); }
    bool exists(const QString &name) const { return QFileInfo::exists(path(name)); }
    QStringList titles() const
    {
        QStringList list;
        for (const auto &box : prompter.shown)
            list << box.title;
        return list;
    }
    int count(const QString &event) const { return int(view.events.count(event)); }
};

/// The steps every job ends with.
const QStringList IdleSteps = {"unlock", "idle stats", "timer on"};

} // namespace

class TestJobRunner : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void locksForTheJobAndReturnsToIdle()
    {
        Job job;
        job.view.autoTrans = true;
        job.view.beepTicked = true;
        job.list({"a#100", "b#100"});
        QSet<QString> during;
        job.view.onStats = [&](const StatsDisplay &) {
            during << QStringLiteral("locked %1, running %2, timer %3")
                          .arg(job.view.locked)
                          .arg(job.runner.state() == JobState::Running)
                          .arg(job.view.titleTimerRunning);
        };
        job.runner.runCipherJob();

        QCOMPARE(during, QSet<QString>{"locked 1, running 1, timer 0"});
        QCOMPARE(QSet<QString>(job.view.statsAt.begin(), job.view.statsAt.end()),
                 (QSet<QString>{"1/2", "2/2"}));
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

        QTest::newRow("empty list")
            << QStringList{} << "" << QStringList{} << QStringList{} << QStringList{} << true;
        QTest::newRow("third of five missing")
            << QStringList{"a#64", "b#64", "c", "d#64", "e#64"} << "pw" << QStringList{}
            << QStringList{"File not found"} << QStringList{"a", "b"} << false;
        QTest::newRow("empty password, first missing")
            << QStringList{"a", "b#64"} << "" << QStringList{} << QStringList{"File not found"}
            << QStringList{} << false;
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
                const int missing = int(changed.size());
                QCOMPARE(box.text, MissingText + "\r\n" + job.view.entries[missing]);
            } else {
                QVERIFY(box.isInput);
                QCOMPARE(box.text, QStringLiteral("Password???"));
                QCOMPARE(box.proposed, QStringLiteral("Lanterns"));
            }
        }
        for (const QString &entry : entries) {
            const QString name = entry.left(1);
            if (job.before.contains(name))
                QCOMPARE(job.changed(name), changed.contains(name));
        }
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

    void stopDuringTheSecondEntry()
    {
        QFETCH(bool, confirm);
        Job job;
        job.list({"a#3000", "b#3000", "c#3000"});
        job.view.onStats = [&](const StatsDisplay &) {
            if (job.view.counter != QLatin1String("2/3") || !job.prompter.shown.isEmpty())
                return;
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
        QCOMPARE(job.count("flash"), 1);
    }

    void pauseHoldsTheWork()
    {
        Job job;
        constexpr int Blocks = 12;
        job.list({QStringLiteral("a#%1").arg(Blocks * EngineBlockSize)});
        job.files.writeDelayMs = 10;
        bool asked = false;
        job.view.onStats = [&](const StatsDisplay &) {
            if (!asked)
                QTimer::singleShot(0, &job.runner, &JobRunner::pause);
            asked = true;
        };
        int atOpen = -1;
        int atClose = -1;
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
        QVERIFY2(atOpen < Blocks, "the job had ended before the pause took hold");
        QCOMPARE(atClose, atOpen);
        QVERIFY(job.files.writes.load() > atClose);
        // The held job went on and ended as an unheld one does.
        const QString reference = job.path("reference");
        QVERIFY(writeAll(reference, job.before["a"]));
        RecordingObserver observer;
        QVERIFY(CryptFile(reference, "Lanterns", {observer}).ok());
        QVERIFY(readAll(job.path("a")) == readAll(reference));
    }

    // An engine failure is reported and the job goes on with the window still locked; the
    // job's own end unlocks it once, selects the job's method and shuts down once.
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
        job.files.failOpen = job.path("a");
        job.runner.runCipherJob();

        QCOMPARE(job.prompter.shown.size(), 1);
        QCOMPARE(job.prompter.shown[0].title, QStringLiteral("Error"));
        QCOMPARE(job.prompter.shown[0].icon, PromptIcon::Error);
        QCOMPARE(
            job.prompter.shown[0].text,
            QStringLiteral("Permission denied\r\nRemember that you cannot edit read-only files."));
        QVERIFY(!job.changed("a"));
        if (encrypt)
            QVERIFY(job.changed("b"));
        else
            QVERIFY(job.exists("b.exe") && !job.exists("a.exe"));
        QCOMPARE(job.count("unlock"), 1);
        const QStringList steps = job.view.steps();
        QVERIFY(steps.indexOf("unlock") > steps.indexOf("counter 2/2"));
        QCOMPARE(job.count("shutDown"), autoShutDown ? 1 : 0);
        const QString method = encrypt ? "method encrypt" : "method self-decrypt";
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
        QCOMPARE(job.prompter.shown[0].text, QStringLiteral("No space left on device"));
    }

    void beepText_data()
    {
        QTest::addColumn<int>("milliseconds");
        QTest::addColumn<QString>("seconds");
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
        Job job;
        job.view.beepTicked = true;
        job.view.duration = milliseconds;
        job.runner.runCipherJob();
        const qsizetype beep =
            job.view.events.indexOf(QStringLiteral("beep 1000 %1").arg(milliseconds));
        QVERIFY(beep > 0);
        QCOMPARE(job.view.events[beep - 1],
                 QStringLiteral("status Generating 1000Hz for %1 seconds...").arg(seconds));
    }

    void longArchivePasswordIsCutOncePerJob()
    {
        Job job;
        job.view.encrypt = false;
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
        QTest::newRow("NUL") << QString(QChar(0)) + "x" << false << true;
        QTest::newRow("code 31") << QStringLiteral("x\x1F") << false << true;
        QTest::newRow("DEL") << QStringLiteral("x\x7F") << false << true;
        QTest::newRow("codes 128 and 255") << QStringLiteral("\u20AC\u00FF") << false << false;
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
        titles.removeAll(QStringLiteral("Long Password"));
        QCOMPARE(titles, refused ? QStringList{"Error"} : QStringList{});
        const QString made = encrypt ? QString() : QStringLiteral(".exe");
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
        const QStringList others = makeAllOtherNames(job.dir.path(), "a");
        job.view.entries << others;
        job.runner.runCipherJob();
        QCOMPARE(job.titles(), QStringList(others.size(), "File listed twice"));
        QVERIFY(job.prompter.shown[0].text.endsWith(job.path("a")));
        QVERIFY(job.changed("a"));
        QVERIFY(job.changed("b"));
        QCOMPARE(job.count("flash"), 1);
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
        QTest::newRow("same path twice")
            << true << QStringList{"a#10", "a", "b#20"} << false << QStringList{"b"} << qint64(10)
            << QStringList{"File not found"};
        QTest::newRow("second missing")
            << true << QStringList{"a#10", "x", "b#20"} << false << QStringList{"b"} << qint64(10)
            << QStringList{"File not found"};
        QTest::newRow("empty file") << true << QStringList{"e=", "b#20"} << false << QStringList{}
                                    << qint64(20) << QStringList{};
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
        QCOMPARE(job.view.total.sum, total);
        // The settings that keep the total live on the window thread.
        for (QThread *thread : job.view.total.addedOn)
            QVERIFY(thread == QThread::currentThread());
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

        QTest::newRow("two files in order")
            << QStringList{"a=FF10000A", "b=0102030401"} << "" << false
            << QStringList{"FF/10/0/A <- %a", "0/2/3/4 <- %b"} << qint64(9) << QStringList{};
        QTest::newRow("same file twice")
            << QStringList{"a=01020304", "a"} << "" << false
            << QStringList{"1/2/3/4 <- %a", "1/2/3/4 <- %a"} << qint64(8) << QStringList{};
        QTest::newRow("second missing")
            << QStringList{"a=01020304", "x", "b=01"} << "" << false << QStringList{"1/2/3/4 <- %a"}
            << qint64(4) << QStringList{"File not found"};
        QTest::newRow("empty file") << QStringList{"e="} << "" << false
                                    << QStringList{"0/0/0/0 <- %e"} << qint64(0) << QStringList{};
        QTest::newRow("stopped is not a checksum")
            << QStringList{QStringLiteral("a#%1").arg(3 * EngineBlockSize), "b=01020304"} << ""
            << true << QStringList{"stopped <- %a", "1/2/3/4 <- %b"}
            << qint64(3 * EngineBlockSize + 4) << QStringList{"STOP"};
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

        for (QString &line : lines)
            line.replace(QRegularExpression("%(\\w)$"), job.dir.path() + "/\\1");
        QCOMPARE(job.view.checksumLines, lines);
        QCOMPARE(job.view.total.sum, total);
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
        QTest::newRow("checksum: one line per file in byte order")
            << "checksum"
            << "" << QStringList{"Error"} << links
            << QStringList{"1/2/3/4 <- %a", "FF/10/0/A <- %sub/b", "0/0/0/0 <- %sub/c"}
            << QStringList{"a", "sub/b", "sub/c"} << QStringList{};
        QTest::newRow("encrypt: every file, links named")
            << "encrypt"
            << "" << QStringList{"Error"} << links << QStringList{} << QStringList{"sub/c"}
            << QStringList{};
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
        job.list({"d/a=01020304", "d/sub/b=FF10000A", "d/sub/c=", "d/.a.obscurion-journal=00",
                  "after=0102"});
        job.view.entries = QStringList{job.path("d"), job.path("after")};
        QVERIFY(QFile::link("../a", job.path("d/sub/tofile")));
        QVERIFY(QFile::link("sub", job.path("d/tofolder")));
        if (!vanishes.isEmpty())
            job.files.beforeOpen = [&](const QString &path) {
                if (path == job.path("d/sub/b"))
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
            QVERIFY(job.prompter.shown.first().text.endsWith(
                "\r\n\r\nThe folders on the File List hold 3 files."));
        }
        QCOMPARE(titles, boxes);
        for (const QString &text : named)
            QVERIFY2(job.prompter.shown.last().text.contains(text),
                     qPrintable(job.prompter.shown.last().text));
        for (QString &line : lines)
            line.replace(QRegularExpression("%(.*)$"), job.path("d") + "/\\1");
        if (kind == "checksum")
            QCOMPARE(job.view.checksumLines,
                     lines + QStringList{"1/2/0/0 <- " + job.path("after")});
        // The folder is one entry: one counter, the selection on the folder, then the next.
        QCOMPARE(job.count("counter 1/2"), 1);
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
        QVERIFY(!job.changed("d/.a.obscurion-journal"));
        if (kind == "shred")
            QVERIFY(!job.exists("after"));
        else
            QCOMPARE(job.changed("after"), kind == "encrypt");
    }

    void folderFailuresInOneBox()
    {
        std::vector<FolderFailure> failures;
        for (int i = 0; i < 22; ++i)
            failures.push_back(
                {QStringLiteral("/d/f%1").arg(i), {57, QStringLiteral("I/O error")}});
        failures.push_back({QStringLiteral("/d/ro"), {75, QStringLiteral("Permission denied")}});
        const QString text = folderFailureText(QStringLiteral("/d"), failures, 20);
        const QStringList lines = text.split(QStringLiteral("\r\n"));
        QCOMPARE(lines.mid(0, 4), (QStringList{"Some files of this folder were not done:", "/d", "",
                                               "/d/f0: I/O error"}));
        QCOMPARE(lines.filter(QRegularExpression("^/d/f\\d+: I/O error$")).size(), 20);
        QCOMPARE(lines.mid(lines.size() - 2),
                 (QStringList{"and 3 more", "Remember that you cannot edit read-only files."}));
        QCOMPARE(FolderRun::statusText("/d/a", 512, 2048),
                 QStringLiteral("/d/a  (job 25%, 1 of 2 KB)"));
        QCOMPARE(FolderRun::statusText("/d/a", 512, 0), QStringLiteral("/d/a"));
    }

    void shredDoesNotWalkALinkToAFolder()
    {
        Job job;
        QVERIFY(QDir(job.dir.path()).mkpath("d"));
        job.list({"d/a=01"});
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
            if (job.view.counter != QLatin1String("1/2") || !job.prompter.shown.isEmpty())
                return;
            job.prompter.answer(PromptAnswer::Yes);
            job.runner.stop();
        };
        job.runner.runCipherJob();
        QCOMPARE(job.titles(), QStringList{"STOP"});
        QVERIFY(!job.changed("d/a"));
        QVERIFY(!job.changed("d/b"));
        QVERIFY(job.changed("after"));
    }

    void readOnlyFileIsChecksummed()
    {
        Job job;
        job.list({"a=FF10000A"});
        ImmutableFile immutable(job.path("a"));
        if (!immutable.ok())
            QSKIP("chattr +i is not available here, so root cannot be kept from writing");
        job.runner.runChecksumJob();
        QCOMPARE(job.view.checksumLines, QStringList{"FF/10/0/A <- " + job.path("a")});
        // And the cipher reports it with the read-only hint.
        job.runner.runCipherJob();
        QCOMPARE(job.titles(), QStringList{"Error"});
        QVERIFY(job.prompter.shown[0].text.endsWith(
            "\r\nRemember that you cannot edit read-only files."));
        QVERIFY(!job.changed("a"));
    }

    void emptyChecksumListIsNotShown()
    {
        Job job;
        job.runner.runChecksumJob();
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
        job.view.onStats = [&](const StatsDisplay &) { job.runner.interrupt(); };
        job.runner.runCipherJob();
        QVERIFY(job.runner.interrupted());
        QVERIFY(!job.changed("a"));
        QVERIFY(!job.changed("b"));
        QCOMPARE(job.count("flash") + job.count("shutDown") + job.count("counter 2/2"), 0);
        QCOMPARE(job.count("unlock"), 1);
        QVERIFY(job.prompter.shown.isEmpty());
    }

    void pauseAndStopDoNothingWhileIdle()
    {
        Job job;
        job.runner.pause();
        job.runner.stop();
        job.runner.interrupt();
        QVERIFY(job.prompter.shown.isEmpty());
        QVERIFY(job.view.events.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestJobRunner)
#include "tst_jobrunner.moc"
