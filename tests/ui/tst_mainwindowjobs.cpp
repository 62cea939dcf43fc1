// SPDX-License-Identifier: GPL-3.0-or-later
// The jobs as the window shows them: its controls locked and unlocked, the statistics, the
// checksum window, the close and edit refusals, and the platform's end signals.
#include "ChecksumWindow.h"
#include "EndRequests.h"
#include "EngineFakes.h"
#include "FailingFiles.h"
#include "FakeDayClock.h"
#include "FakePlatform.h"
#include "Lifecycle.h"
#include "MainWindow.h"
#include "MainWindowJobs.h"
#include "MainWindowState.h"
#include "ScriptedPrompter.h"
#include "Settings.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSemaphore>
#include <QSessionManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>

using namespace obscurion;
using namespace obscurion::testing;

namespace {

struct Window
{
    QTemporaryDir dir;
    SettingsStore settings{dir.filePath(QStringLiteral("settings.ini"))};
    ScriptedPrompter prompter;
    FakePlatform platform;
    FakeDayClock dayClock;
    MainWindowState state;
    MainWindow window{prompter};
    Lifecycle life{window, state, settings, prompter, platform, dayClock};
    SettingsByteTotal total{settings};
    FakeClock clock;
    FailingFiles files;
    MainWindowJobs jobs{window, state, prompter, platform, life.transparency(), total,
                        // The storage of the test's files is taken as one the overwrite reaches.
                        JobEnvironment{clock, files, [](const QString &) {
                                           return std::optional<StorageFacts>();
                                       }}};

    Window()
    {
        clock.second = [](int read) { return read % 60 + 1; };
        window.beepOnEndBox()->setChecked(false);
        window.show();
    }
    QString file(const QString &name, const QByteArray &data)
    {
        const QString path = dir.filePath(name);
        writeAll(path, data);
        window.fileList()->addItem(path);
        return path;
    }
    void click(QAbstractButton *button)
    {
        // The click reaches the runner through the event loop; the job ends inside it.
        QSignalSpy states(&jobs.runner(), &JobRunner::stateChanged);
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(!states.isEmpty() && !jobs.runner().running());
    }
};

/// Runs `act` on the window thread once the job has written to a file.
void onFirstWrite(QTimer &watch, Window &w, std::function<void()> act)
{
    QObject::connect(&watch, &QTimer::timeout, [&watch, &w, act = std::move(act)] {
        if (w.files.writes.load() == 0)
            return;
        watch.stop();
        act();
    });
    watch.start(1);
}

/// Counts the events of one type that reach an object.
class EventCounter final : public QObject
{
public:
    EventCounter(QObject *target, QEvent::Type type, int &count) : m_type(type), m_count(count)
    {
        target->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type)
            ++m_count;
        return false;
    }

private:
    QEvent::Type m_type;
    int &m_count;
};

QList<QPair<QString, QObject *>> jobControls(MainWindow &w)
{
    return {{"Option1", w.encryptOption()},       {"Option2", w.selfDecryptOption()},
            {"Command1", w.encryptButton()},      {"Command4", w.shredButton()},
            {"Command6", w.checksumButton()},     {"Command2", w.browseButton()},
            {"Command3", w.addButton()},          {"Text1", w.pathField()},
            {"Text2", w.passwordField()},         {"Check1", w.maskBox()},
            {"File", w.fileMenu()->menuAction()}, {"Help", w.helpMenu()->menuAction()},
            {"About", w.aboutAction()},           {"toolsmenu", w.toolsMenu()->menuAction()}};
}

bool enabled(QObject *control)
{
    if (auto *widget = qobject_cast<QWidget *>(control))
        return widget->isEnabled();
    return qobject_cast<QAction *>(control)->isEnabled();
}

/// "name=1" for every control that is enabled, "name=0" otherwise.
QStringList states(MainWindow &w)
{
    QStringList list;
    for (const auto &[name, control] : jobControls(w))
        list << name + (enabled(control) ? "=1" : "=0");
    list << QStringLiteral("Command5=%1").arg(w.pauseButton()->isEnabled())
         << QStringLiteral("Command7=%1").arg(w.stopButton()->isEnabled())
         << QStringLiteral("List1=%1").arg(w.fileList()->isEnabled())
         << QStringLiteral("Check4=%1").arg(w.autoShutDownBox()->isEnabled())
         << QStringLiteral("Timer1=%1").arg(w.titleTimer()->isActive());
    return list;
}

QStringList expectedStates(bool locked)
{
    QStringList list;
    for (const char *name :
         {"Option1", "Option2", "Command1", "Command4", "Command6", "Command2", "Command3", "Text1",
          "Text2", "Check1", "File", "Help", "About", "toolsmenu"})
        list << QString::fromLatin1(name) + (locked ? "=0" : "=1");
    list << QStringLiteral("Command5=%1").arg(locked) << QStringLiteral("Command7=%1").arg(locked)
         << "List1=1"
         << "Check4=1" << QStringLiteral("Timer1=%1").arg(!locked);
    return list;
}

} // namespace

class TestMainWindowJobs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // While a box of the job is open the window is locked, refuses to close and keeps its
    // File List; afterwards it is idle again with the statistics reset.
    void locksTheWindowForTheJob()
    {
        Window w;
        const QString a = w.file("a", patternBytes(3000));
        w.window.fileList()->addItem(w.dir.filePath("missing"));
        QStringList during;
        bool closed = true;
        int entries = 0;
        w.prompter.onShow = [&](const ScriptedPrompter::Shown &) {
            during = states(w.window);
            closed = w.window.close();
            w.window.fileList()->setCurrentRow(0);
            QTest::keyClick(w.window.fileList(), Qt::Key_Delete);
            entries = w.window.fileList()->count();
        };
        w.click(w.window.encryptButton());

        QCOMPARE(w.prompter.shown.size(), 1);
        QCOMPARE(w.prompter.shown[0].title, QStringLiteral("File not found"));
        QCOMPARE(during, expectedStates(true));
        QVERIFY(!closed);
        QVERIFY(w.window.isVisible());
        QCOMPARE(entries, 2);
        QCOMPARE(w.window.jobCounter()->text(), QString());
        QCOMPARE(states(w.window), expectedStates(false));
        QCOMPARE(w.window.speedLabel()->text(), QStringLiteral("0 KB/s"));
        QCOMPARE(w.window.bytesLeftLabel()->text(), QStringLiteral("0"));
        QCOMPARE(w.window.bytesLeftCaption()->text(), QStringLiteral("KB left:"));
        QCOMPARE(w.window.timeLeftLabel()->text(), QStringLiteral("0 hours 0 minutes 0 seconds"));
        QCOMPARE(w.window.finishTimeLabel()->text(), QString());
        QCOMPARE(w.window.statusLine()->text(), QString());
        QCOMPARE(w.window.windowTitle(), QString());
        // The runner selected the entry in work as a click does.
        QCOMPARE(w.window.pathField()->text(), w.dir.filePath("missing"));
        QVERIFY(readAll(a) != patternBytes(3000));
    }

    // The tone at the end lasts as long as it is set to; the window repaints and answers
    // meanwhile, stays locked and refuses to close, and flashes only after the tone.
    void windowAnswersWhileTheEndToneSounds()
    {
        Window w;
        w.window.beepOnEndBox()->setChecked(true);
        w.state.beepFrequency = 1000;
        w.state.beepDuration = 1500;
        w.file("a", patternBytes(100));
        w.platform.calls.clear();
        QSemaphore toneStarted;
        QSemaphore toneEnds;
        w.platform.whileBeeping = [&] {
            toneStarted.release();
            // Bounded, so a tone played on the window thread fails the test, not hangs it.
            toneEnds.tryAcquire(1, 3000);
        };
        int paints = 0;
        EventCounter painted(w.window.statusLine(), QEvent::Paint, paints);

        QStringList during;
        QStringList callsDuring;
        QString statusDuring;
        bool closed = true;
        int ticksAfterStart = -1;
        QTimer ticks;
        ticks.setInterval(10);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            if (ticksAfterStart < 0) {
                if (!toneStarted.tryAcquire())
                    return;
                ticksAfterStart = 0;
                during = states(w.window);
                callsDuring = w.platform.calls;
                statusDuring = w.window.statusLine()->text();
                closed = w.window.close();
                paints = 0;
                w.window.statusLine()->update();
            } else if (++ticksAfterStart == 5) {
                toneEnds.release();
            }
        });
        ticks.start();
        w.click(w.window.encryptButton());

        QCOMPARE(ticksAfterStart, 5);
        QCOMPARE(during, expectedStates(true));
        QCOMPARE(callsDuring, QStringList{"beep 1000 1500"});
        QCOMPARE(statusDuring, QStringLiteral("Generating 1000Hz for 1.5 seconds..."));
        QVERIFY(!closed);
        QVERIFY(paints > 0);
        QVERIFY(w.window.isVisible());
        QCOMPARE(w.platform.calls, (QStringList{"beep 1000 1500", "flash"}));
        QCOMPARE(states(w.window), expectedStates(false));
    }

    void checksumWindowListsBesideTheMainWindow()
    {
        Window w;
        w.window.move(40, 30);
        const QString a = w.file("a", QByteArray::fromHex("FF10000A"));
        const QString b = w.file("b", QByteArray::fromHex("01020304"));
        w.window.checksumWindow(true)->appendLine("from an earlier job");
        w.click(w.window.checksumButton());

        ChecksumWindow *checksums = w.window.checksumWindow(false);
        QVERIFY(checksums);
        QVERIFY(checksums->isVisible());
        QVERIFY(!checksums->isModal());
        const QRect frame = w.window.frameGeometry();
        QCOMPARE(checksums->pos(), QPoint(frame.left() + frame.width(), frame.top()));
        QCOMPARE(checksums->text(), "FF/10/0/A <- " + a + "\r\n1/2/3/4 <- " + b + "\r\n");
        QCOMPARE(checksums->resultText()->textCursor().position(),
                 checksums->resultText()->document()->characterCount() - 1);
        QCOMPARE(w.settings.total(), std::optional<double>(8));
    }

    void shredAddsToTheByteTotal()
    {
        Window w;
        const QString a = w.file("a", patternBytes(10));
        w.prompter.answer(PromptAnswer::Yes);
        w.click(w.window.shredButton());
        QVERIFY(!QFileInfo::exists(a));
        QCOMPARE(w.settings.total(), std::optional<double>(10));
    }

    void pauseAndStopButtonsReachTheJob()
    {
        Window w;
        const QByteArray big = patternBytes(16 * 1024 * 1024);
        const QString a = w.file("a", big);
        const QString b = w.file("b", patternBytes(100));
        w.files.writeDelayMs = 25;
        QStringList titles;
        w.prompter.onShow = [&](const ScriptedPrompter::Shown &box) { titles << box.title; };
        QTimer::singleShot(30, w.window.pauseButton(), [&] {
            QTest::mouseClick(w.window.pauseButton(), Qt::LeftButton);
            QTimer::singleShot(30, w.window.stopButton(), [&] {
                w.prompter.answer(PromptAnswer::Yes);
                QTest::mouseClick(w.window.stopButton(), Qt::LeftButton);
            });
        });
        w.click(w.window.encryptButton());
        QCOMPARE(titles, (QStringList{"Paused", "STOP"}));
        QVERIFY(readAll(a) == big);
        QVERIFY(readAll(b) != patternBytes(100));
    }

    // A logout's SIGTERM in the middle of a file: the file is left as it was, the job ends,
    // and the window closes as it does when the user closes it.
    void endRequestStopsTheJobFirst()
    {
        Window w;
        EndRequests endRequests;
        QObject::connect(&endRequests, &EndRequests::endRequested, &w.jobs,
                         &MainWindowJobs::endProgram);
        const QByteArray big = patternBytes(16 * 1024 * 1024);
        const QString a = w.file("a", big);
        const QString b = w.file("b", patternBytes(100));
        w.files.writeDelayMs = 25;
        QTimer::singleShot(60, [] { ::raise(SIGTERM); });
        w.click(w.window.encryptButton());
        QVERIFY(w.jobs.runner().interrupted());
        QVERIFY(readAll(a) == big);
        QVERIFY(readAll(b) == patternBytes(100));
        QTRY_VERIFY(!w.window.isVisible());
        QVERIFY(w.prompter.shown.isEmpty());
    }

    // The session manager asks for the program's data at a log-out and at a mere checkpoint
    // alike; the job goes on (a log-out is refused while it runs, where the session allows).
    void aSessionsRequestForDataLetsTheJobGoOn()
    {
        Window w;
        const QByteArray big = patternBytes(4 * 1024 * 1024);
        const QString a = w.file("a", big);
        w.files.writeDelayMs = 25;
        QSessionManager *session = qApp->findChild<QSessionManager *>();
        QVERIFY(session);
        QTimer watch;
        onFirstWrite(watch, w, [&] {
            QMetaObject::invokeMethod(qApp, "commitDataRequest", Qt::DirectConnection,
                                      Q_ARG(QSessionManager &, *session));
        });
        w.click(w.window.encryptButton());
        QVERIFY(!watch.isActive());
        QVERIFY(!w.jobs.runner().interrupted());
        QVERIFY(readAll(a) != big);
        QCOMPARE(readAll(a).size(), big.size());
        QVERIFY(w.window.isVisible());
    }

    // Where the session ends anyway, Qt quits, and the system ends the process as soon as the
    // window has answered (Windows at its WM_ENDSESSION): the file is back before that.
    void quitAtTheSessionEndPutsTheFileBackFirst()
    {
        Window w;
        const QByteArray big = patternBytes(16 * 1024 * 1024);
        const QString a = w.file("a", big);
        w.files.writeDelayMs = 25;
        bool backWhenAnswered = false;
        QTimer watch;
        onFirstWrite(watch, w, [&] {
            // As Qt's Windows platform announces the end, without a return to the loop.
            const int index = QCoreApplication::staticMetaObject.indexOfSignal("aboutToQuit()");
            qApp->qt_metacall(QMetaObject::InvokeMetaMethod, index, nullptr);
            backWhenAnswered = readAll(a) == big;
        });
        w.click(w.window.encryptButton());
        QVERIFY(!watch.isActive());
        QVERIFY(backWhenAnswered);
        QVERIFY(w.jobs.runner().interrupted());
        QVERIFY(w.prompter.shown.isEmpty());
    }

    // Last: the shut-down closes the window and ends the application's event loops.
    void selfDecryptFailureSelectsTheJobsMethodAndShutsDownOnce()
    {
        Window w;
        w.window.selfDecryptOption()->setChecked(true);
        w.window.autoShutDownBox()->setChecked(true);
        w.window.beepOnEndBox()->setChecked(true);
        w.state.beepFrequency = 1000;
        w.state.beepDuration = 1500;
        const QString a = w.file("a", patternBytes(100));
        const QString b = w.file("b", patternBytes(100));
        w.files.failOpen = a;
        QStringList callsAtTheBox;
        bool encryptSelectedAtTheBox = true;
        w.prompter.onShow = [&](const ScriptedPrompter::Shown &) {
            callsAtTheBox = w.platform.calls;
            encryptSelectedAtTheBox = w.window.encryptOption()->isChecked();
        };
        w.platform.calls.clear();
        w.click(w.window.encryptButton());

        QCOMPARE(w.prompter.shown.size(), 1);
        QCOMPARE(
            w.prompter.shown[0].text,
            QStringLiteral("Permission denied\r\nRemember that you cannot edit read-only files."));
        QVERIFY(callsAtTheBox.isEmpty());
        QVERIFY(!encryptSelectedAtTheBox);
        QVERIFY(QFileInfo::exists(b + ".exe"));
        QVERIFY(!QFileInfo::exists(a + ".exe"));
        QCOMPARE(w.platform.calls, (QStringList{"beep 1000 1500", "flash", "shutDown"}));
        QVERIFY(w.window.selfDecryptOption()->isChecked());
        QVERIFY(!w.window.isVisible());
    }
};

QTEST_MAIN(TestMainWindowJobs)
#include "tst_mainwindowjobs.moc"
