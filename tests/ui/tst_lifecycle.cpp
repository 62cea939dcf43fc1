// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChecksumWindow.h"
#include "FakeDayClock.h"
#include "FakePlatform.h"
#include "FileSelectionWindow.h"
#include "HelpTexts.h"
#include "Lifecycle.h"
#include "MainWindow.h"
#include "MainWindowState.h"
#include "Prompt.h"
#include "ScriptedPrompter.h"
#include "Settings.h"
#include "Transparency.h"
#include "platform/Platform.h"

#include "RuntimeRandom.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <numeric>

using namespace obscurion;

namespace {
// Notes each write and then passes it on, so a test can check both the order of the writes and
// what the file holds in the end.
class RecordingSettings final : public SettingsStore
{
public:
    using SettingsStore::save;
    using SettingsStore::SettingsStore;
    QStringList saved; // "section/key" in the order written
    // The typed setters such as saveTop() end up here too, so overriding this one overload records
    // them all under their section and key.
    void save(const QString &section, const QString &key, const QString &text) override
    {
        saved << section + QLatin1Char('/') + key;
        SettingsStore::save(section, key, text);
    }
};

// Members are built in the order written and destroyed in reverse. life refers to the others and
// must stay last; settings needs the folder above it for its path.
struct Fixture
{
    QTemporaryDir dir;
    // The file does not exist yet, so a Fixture with nothing saved behaves like the first start of
    // the program.
    RecordingSettings settings{dir.filePath(QStringLiteral("settings.ini"))};
    ScriptedPrompter prompter;
    FakePlatform platform;
    FakeDayClock clock;
    MainWindowState state;
    MainWindow window{prompter};
    Lifecycle life{window, state, settings, prompter, platform, clock};

    // The clock is built before the window, so it can be given the pointer here at the earliest.
    Fixture() { clock.window = &window; }
    /// The last exit was on an earlier day, so start-up shows a tip.
    void lastExitEarlier() { settings.save(Setting::Date, QStringLiteral("earlier")); }
    // Uses the fake clock's day, so a test that changes clock.day must do so before calling this.
    void lastExitToday() { settings.saveDate(clock.day); }
    void startJob()
    {
        window.setJobRunningQuery([] { return true; });
    }
};

// Both ends are included and the sign of step gives the direction: from 100 to 35 by -5 gives (100
// - 35) / 5 + 1 = 14 values. A step of 0 would not end.
QList<int> alphas(int from, int to, int step)
{
    QList<int> list;
    for (int p = from; step < 0 ? p >= to : p <= to; p += step)
        list << transparencyAlpha(int16_t(p));
    return list;
}
} // namespace

// There is no init() or cleanup(): each test builds its own Fixture, some of them two, so every
// start-up has its own settings file and window.
class tst_Lifecycle : public QObject
{
    Q_OBJECT

private slots:
    void firstStartShowsNoTipAndPlacesTheWindowTopLeft();
    void sameDayRestoresThePosition();
    void aPositionNoScreenShowsIsCentred_data();
    void aPositionNoScreenShowsIsCentred();
    void laterDayShowsTheTipOfTheDay();
    void tipOfTheDayIsCentredOnTheWindow_data();
    void tipOfTheDayIsCentredOnTheWindow();
    void tipNumber_data();
    void tipNumber();
    void versionMismatchEndsTheProgram();
    void restoresSettingsWithTheirEffects();
    void commandLine_data();
    void commandLine();
    void captionGreetsTheUser();
    void fadeInStopsAtTheIdleValue();
    void fadeInWithoutAutoTransparencyGoesToOpaque();
    void fadeOutFromANegativeValue();
    void systemClockHandlesEventsWhilePausing();
    void birthdayGreeting();
    void titleTimer();
    void closeIsRefusedWhileAJobRuns();
    void closeSavesInOrderAndFadesOut();
    void closeWhileMinimizedKeepsThePosition();
    void exitMenuClosesEverything();
    void helpAndAboutMenus();
};

void tst_Lifecycle::firstStartShowsNoTipAndPlacesTheWindowTopLeft()
{
    Fixture f;
    // Moved away from the corner first, so that ending at 0,0 has to be the work of startUp().
    f.window.move(300, 200);
    QVERIFY(f.life.startUp(QString()));
    QVERIFY(f.prompter.shown.isEmpty());
    QCOMPARE(f.window.pos(), QPoint(0, 0));
    QVERIFY(f.window.isVisible());
    QVERIFY(f.window.titleTimer()->isActive());
    // The greeting in the title stays for this long; the first tick then shortens the interval to
    // 500.
    QCOMPARE(f.window.titleTimer()->interval(), 2000);
    // value(0) gives an empty string if there were no calls, so the comparison fails instead of
    // reading past the end.
    QCOMPARE(f.platform.calls.value(0), QStringLiteral("normal"));
}

void tst_Lifecycle::sameDayRestoresThePosition()
{
    Fixture f;
    // Without today's date the saved position would not be used; see the later-day test, where the
    // window stays put.
    f.lastExitToday();
    f.settings.saveTop(1500);
    f.settings.saveLeft(3000);
    QVERIFY(f.life.startUp(QString()));
    QVERIFY(f.prompter.shown.isEmpty());
    const double dpiX = f.window.logicalDpiX();
    const double dpiY = f.window.logicalDpiY();
    // Positions are stored in units of 1440 to the inch and converted with each axis's own
    // resolution. At 96 dots per inch, 3000 becomes 200 pixels and 1500 becomes 100.
    QCOMPARE(f.window.pos(), QPoint(qRound(3000 * dpiX / 1440), qRound(1500 * dpiY / 1440)));
}

void tst_Lifecycle::aPositionNoScreenShowsIsCentred_data()
{
    QTest::addColumn<float>("left");
    QTest::addColumn<float>("top");
    QTest::addColumn<bool>("centred");
    QTest::newRow("far up and left") << -99999999.0f << -99999999.0f << true;
    QTest::newRow("far right") << 99999999.0f << 0.0f << true;
    // Still a valid float, but far outside the range of int, so it can't be handled as a pixel
    // position at all.
    QTest::newRow("beyond any number of pixels") << 3.0e38f << 3.0e38f << true;
    // At 96 dots per inch this is about 66667 pixels each way, beyond the screen though an
    // ordinary int.
    QTest::newRow("just past the bottom right") << 1.0e6f << 1.0e6f << true;
    // About 200 pixels left and 100 above the corner at 96 dots per inch. Part of the window can
    // still be seen, so the position stands as saved.
    QTest::newRow("partly off the top left") << -3000.0f << -1500.0f << false;
}

void tst_Lifecycle::aPositionNoScreenShowsIsCentred()
{
    QFETCH(float, left);
    QFETCH(float, top);
    QFETCH(bool, centred);
    Fixture f;
    f.lastExitToday();
    f.settings.saveLeft(left);
    f.settings.saveTop(top);
    QVERIFY(f.life.startUp(QString()));
    const QScreen *screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    // Built from the window's size without its frame and centred on the area that panels and task
    // bars leave free.
    QRect middle(QPoint(0, 0), f.window.size());
    middle.moveCenter(screen->availableGeometry().center());
    const QPoint stored(qRound(left * f.window.logicalDpiX() / 1440),
                        qRound(top * f.window.logicalDpiY() / 1440));
    QCOMPARE(f.window.pos(), centred ? middle.topLeft() : stored);
}

void tst_Lifecycle::laterDayShowsTheTipOfTheDay()
{
    Fixture f;
    f.lastExitEarlier();
    f.settings.saveTop(1500);
    f.window.move(300, 200);
    f.clock.seconds = 45296.75;
    // The generator is shared by the whole process, so its state has to be set for the tip to be
    // predictable.
    processRandom().setState(0x123456);

    // A second generator is taken through the expected steps from the same state: mix in the time,
    // then draw once.
    RuntimeRandom expected(0x123456);
    expected.mix(double(float(45296.75)));
    // A draw is below 1, so the product is below 11 and the result lies between 0 and 10.
    const int tip = int(std::floor(double(expected.draw()) * 11));

    QVERIFY(f.life.startUp(QString()));
    QCOMPARE(f.prompter.shown.size(), 1);
    QCOMPARE(f.prompter.shown[0].title, QStringLiteral("Tip of the Day"));
    QCOMPARE(f.prompter.shown[0].text, tipText(tip));
    QCOMPARE(f.prompter.shown[0].icon, PromptIcon::Information);
    // On a later day the saved position is not applied: the window stays where it was moved to.
    QCOMPARE(f.window.pos(), QPoint(300, 200));
    // Equal states show that start-up mixed and drew just as above, with no further draw.
    QCOMPARE(processRandom().state(), expected.state());
}

void tst_Lifecycle::tipOfTheDayIsCentredOnTheWindow_data()
{
    QTest::addColumn<bool>("placed");
    QTest::newRow("window placed by nobody") << false;
    QTest::newRow("window placed") << true;
}

// With the real boxes: the tip appears before the window, and must not end up near the
// screen's corner.
void tst_Lifecycle::tipOfTheDayIsCentredOnTheWindow()
{
    QFETCH(bool, placed);
    Fixture f;
    f.lastExitEarlier();
    if (placed)
        f.window.move(40, 30);
    QtPrompter boxes(&f.window);
    // A second Lifecycle on the same window, this time with real boxes. The one inside the Fixture
    // is not started here.
    Lifecycle life(f.window, f.state, f.settings, boxes, f.platform, f.clock);
    QRect tip;
    int sightings = 0;
    QTimer poll;
    // startUp() does not return while the tip is open, so the box has to be examined and closed
    // from a timer that runs in the box's own event loop.
    connect(&poll, &QTimer::timeout, [&tip, &sightings] {
        // Looked at a while after it opened, as a user sees it.
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // The count goes up just when a box is there, so at 10 ms a tick the fifth sighting comes
        // some 40 ms after the first. One box is expected: a second would stay open, since the
        // count matches 5 once.
        if (box && ++sightings == 5) {
            // Taken before accept(), while the box is still where the user sees it.
            tip = box->frameGeometry();
            box->accept();
        }
    });
    // Must be running before startUp(), which would otherwise wait for a click that does not come.
    poll.start(10);
    QVERIFY(life.startUp(QString()));
    // A default QRect is invalid, so this fails if no box was seen.
    QVERIFY(tip.isValid());

    const QRect window = f.window.frameGeometry();
    QVERIFY2((tip.center() - window.center()).manhattanLength() <= 8,
             qPrintable(QStringLiteral("tip at %1,%2, window centre %3,%4")
                            .arg(tip.center().x())
                            .arg(tip.center().y())
                            .arg(window.center().x())
                            .arg(window.center().y())));
    // A window placed by the caller keeps its place and the tip comes to it; one that was not
    // placed is centred on the screen first, and the tip with it.
    if (placed) {
        QCOMPARE(f.window.pos(), QPoint(40, 30));
    } else {
        const QPoint screenCentre = f.window.screen()->availableGeometry().center();
        QVERIFY((window.center() - screenCentre).manhattanLength() <= 8);
    }
}

void tst_Lifecycle::tipNumber_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("tip");
    QTest::newRow("0") << 0.0f << 0;
    // 11 times 1525201 is 16777211, five short of 16777216, so the product stays under 1. One step
    // higher gives 16777222 and the next tip.
    QTest::newRow("just below 1/11") << float(1525201.0 / 16777216.0) << 0;
    QTest::newRow("1/11 and a step") << float(1525202.0 / 16777216.0) << 1;
    QTest::newRow("0.5") << 0.5f << 5;
    // 8/11 less a hair: the product must not round up to the next tip.
    QTest::newRow("just below 8/11") << float(12201611.0 / 16777216.0) << 7;
    // 11 times this is about 10.9999993, which gives 10, the highest tip number.
    QTest::newRow("largest draw") << float(16777215.0 / 16777216.0) << 10;
}

void tst_Lifecycle::tipNumber()
{
    QFETCH(float, value);
    QFETCH(int, tip);
    // The product needs more than single precision. 11 times 12201611 is 134217721, just under 8
    // times 16777216; as a float the quotient would round to 8 and pick the wrong tip instead of
    // 7.
    QCOMPARE(Lifecycle::tipNumber(value), tip);
}

void tst_Lifecycle::versionMismatchEndsTheProgram()
{
    Fixture f;
    // Differs from the record that the fake platform supplies by default, with which the other
    // tests start normally.
    f.platform.record = VersionRecord{1, 0, 1, 0, QStringLiteral("1.01")};
    QVERIFY(!f.life.startUp(QStringLiteral("a.txt")));
    QCOMPARE(f.prompter.shown.size(), 1);
    QCOMPARE(f.prompter.shown[0].icon, PromptIcon::Warning);
    QVERIFY(!f.window.isVisible());
    // The version is judged before the command line takes effect, so "a.txt" is not added to the
    // list.
    QCOMPARE(f.window.fileList()->count(), 0);

    Fixture missing;
    // No record at all ends the program just as a wrong one does, also with one box.
    missing.platform.record.reset();
    QVERIFY(!missing.life.startUp(QString()));
    QCOMPARE(missing.prompter.shown.size(), 1);
}

void tst_Lifecycle::restoresSettingsWithTheirEffects()
{
    Fixture f;
    // Everything is stored before startUp(), which reads it. No date is among it, so no tip
    // appears.
    f.settings.saveFilename(QStringLiteral("/data/report.txt"));
    f.settings.saveMask(true);
    f.settings.saveBeep(false);
    f.settings.saveFrequency(440);
    f.settings.saveDuration(1500);
    f.settings.saveBoost(true);
    f.settings.saveAutoTransEnabled(false);
    f.settings.saveWorkTrans(40);
    f.settings.saveIdleTrans(10);
    // This box is not among the settings saved on closing; the check further down shows that
    // start-up leaves it as it finds it.
    f.window.autoShutDownBox()->setChecked(false);

    QVERIFY(f.life.startUp(QString()));
    QCOMPARE(f.window.pathField()->text(), QStringLiteral("/data/report.txt"));
    QVERIFY(f.window.maskBox()->isChecked());
    // Restoring the tick must also hide the password text, not just set the box.
    QCOMPARE(f.window.passwordField()->echoMode(), QLineEdit::Password);
    QVERIFY(!f.window.beepOnEndBox()->isChecked());
    QCOMPARE(f.state.beepFrequency, 440);
    QCOMPARE(f.state.beepDuration, 1500);
    QVERIFY(f.window.boostBox()->isChecked());
    QCOMPARE(f.platform.priority, FakePlatform::Priority::High);
    QCOMPARE(f.platform.calls.first(), QStringLiteral("normal"));
    // Greater than 0 means both that the call was made and that it did not come first: indexOf()
    // gives -1 for a missing one. Normal priority is set before the saved boost raises it.
    QVERIFY(f.platform.calls.indexOf(QStringLiteral("high")) > 0);
    QVERIFY(!f.life.transparency().autoTransEnabled());
    QCOMPARE(f.state.workTrans, int16_t(40));
    QCOMPARE(f.state.idleTrans, int16_t(10));
    QVERIFY(!f.window.autoShutDownBox()->isChecked());
    QVERIFY(f.prompter.shown.isEmpty());
}

// Rows: the program's arguments as the shell split them (the first is the program; none
// where the line could not come from a shell), the line after the program, the entries.
void tst_Lifecycle::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("empty") << QStringList{"obscurion"} << QString() << QStringList{};
    QTest::newRow("plain path") << QStringList{"/usr/bin/obscurion", "/home/u/a.txt"}
                                << "/home/u/a.txt" << QStringList{"/home/u/a.txt"};
    QTest::newRow("quoted path") << QStringList{} << "\"/home/u/my file.txt\""
                                 << QStringList{"/home/u/my file.txt"};
    // Quotes are taken out, not used to separate paths, so the whole line becomes one entry.
    QTest::newRow("two quoted paths make one entry")
        << QStringList{} << "\"/a/one.txt\" \"/b/two two.txt\""
        << QStringList{"/a/one.txt /b/two two.txt"};
    QTest::newRow("the shell's words joined with one space")
        << QStringList{"obscurion", "/a/one.txt", "/b/two two.txt"} << "/a/one.txt /b/two two.txt"
        << QStringList{"/a/one.txt /b/two two.txt"};
    // Spaces at the ends and in between are part of the entry; nothing is trimmed.
    QTest::newRow("spaces kept") << QStringList{} << "  a  b " << QStringList{"  a  b "};
    // Once the quotes are gone the text is empty, and empty text adds no entry.
    QTest::newRow("quotes alone") << QStringList{} << "\"\"" << QStringList{};
}

void tst_Lifecycle::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, line);
    QFETCH(QStringList, entries);
#ifndef Q_OS_WIN // Windows hands over the raw line, not the shell's words
    // Rows without arguments skip this and test just what start-up makes of the line.
    if (!arguments.isEmpty())
        QCOMPARE(commandLineAfterProgram(arguments), line);
#endif
    Fixture f;
    QVERIFY(f.life.startUp(line));
    QStringList actual;
    for (int i = 0; i < f.window.fileList()->count(); ++i)
        actual << f.window.fileList()->item(i)->text();
    QCOMPARE(actual, entries);
}

void tst_Lifecycle::captionGreetsTheUser()
{
    Fixture f;
    f.platform.name = QStringLiteral("alice");
    QVERIFY(f.life.startUp(QString()));
    QCOMPARE(f.window.windowTitle(), QStringLiteral("Welcome alice"));

    Fixture unnamed;
    unnamed.platform.name.clear();
    QVERIFY(unnamed.life.startUp(QString()));
    // The space after the greeting stays even when there is no user name.
    QCOMPARE(unnamed.window.windowTitle(), QStringLiteral("Welcome "));
}

void tst_Lifecycle::fadeInStopsAtTheIdleValue()
{
    Fixture f;
    f.settings.saveIdleTrans(33);
    QVERIFY(f.life.startUp(QString()));
    // The fade runs 100, 95 and so on down to 35. The next step, 30, would go below the idle value
    // of 33, so it is not taken.
    QCOMPARE(f.clock.steps, alphas(100, 35, -5));
    QCOMPARE(f.clock.steps.size(), 14);
    // Paced so a person sees it: the steps share the fade's time evenly.
    QCOMPARE(f.clock.fadeTime(), Lifecycle::FadeMilliseconds);
    // The total rarely divides evenly into 14 whole milliseconds, so the pauses may differ by one,
    // while their sum above must be exact.
    for (int pause : f.clock.pauses)
        QVERIFY(pause == 35 || pause == 36);
    QCOMPARE(f.state.curTrans, int16_t(33));
    // The window keeps the opacity of the last step, 35, although the state already says 33.
    QCOMPARE(qRound(f.window.windowOpacity() * 255), transparencyAlpha(35));
}

void tst_Lifecycle::fadeInWithoutAutoTransparencyGoesToOpaque()
{
    Fixture f;
    f.settings.saveIdleTrans(33);
    f.settings.saveAutoTransEnabled(false);
    QVERIFY(f.life.startUp(QString()));
    // The saved idle value of 33 plays no part here: the fade takes 21 steps and ends at 0, fully
    // opaque.
    QCOMPARE(f.clock.steps, alphas(100, 0, -5));
    QCOMPARE(f.state.curTrans, int16_t(0));
    QCOMPARE(qRound(f.window.windowOpacity() * 255), 255);
}

void tst_Lifecycle::fadeOutFromANegativeValue()
{
    Fixture f;
    QVERIFY(f.life.startUp(QString()));
    f.state.curTrans = -10;
    // Start-up recorded its own fade, so it is removed before the closing fade is counted.
    f.clock.steps.clear();
    f.clock.pauses.clear();
    QVERIFY(f.window.close());
    // From -10 to 100 in steps of 1, both ends included, makes 111.
    QCOMPARE(f.clock.steps.size(), 111);
    // Skips the steps from -10 to -1; the one at index 10 is for the value 0.
    QCOMPARE(f.clock.steps.mid(10), alphas(0, 100, 1));
    QCOMPARE(f.clock.fadeTime(), Lifecycle::FadeMilliseconds);
}

void tst_Lifecycle::systemClockHandlesEventsWhilePausing()
{
    SystemDayClock clock;
    bool handled = false;
    QTimer::singleShot(5, [&handled] { handled = true; });
    // The timer is due after 5 ms, well inside this pause. It fires just if the pause runs the
    // event loop; a plain sleep would leave handled false.
    clock.letEventsRun(200);
    QVERIFY(handled);
}

void tst_Lifecycle::birthdayGreeting()
{
    Fixture f;
    f.clock.day = QDate(2025, 6, 24);
    // Brings up the tip as well, so that the order of the two boxes can be checked.
    f.lastExitEarlier();
    QList<bool> visibleAtBox;
    // Called while each box counts as open, which is the moment to see whether the window is
    // already on screen.
    f.prompter.onShow = [&](const ScriptedPrompter::Shown &) {
        visibleAtBox << f.window.isVisible();
    };
    QVERIFY(f.life.startUp(QString()));

    QCOMPARE(f.prompter.shown.size(), 2);
    QCOMPARE(f.prompter.shown[0].title, QStringLiteral("Tip of the Day"));
    const auto &greeting = f.prompter.shown[1];
    QCOMPARE(greeting.title, QStringLiteral("HAPPY BIRTHDAY!"));
    QCOMPARE(greeting.text, QStringLiteral("HAPPY BIRTHDAY TO YOU!\r\nHAPPY BIRTHDAY TO YOU!\r\n"
                                           "HAPPY BIRTHDAY DEAR VANTRELO!\r\n"
                                           "HAPPY BIRTHDAY TO YOU!"));
    QCOMPARE(greeting.icon, PromptIcon::None);
    QVERIFY(greeting.systemModal);
    // Both boxes come before the window is shown.
    QCOMPARE(visibleAtBox, QList<bool>({false, false}));
    QVERIFY(f.window.isVisible());

    // Widgets paint their background with different palette roles, so the widget's own role is
    // looked up instead of a fixed one.
    const auto colour = [](const QWidget *w) { return w->palette().color(w->backgroundRole()); };
    const QColor red(255, 0, 0), green(0, 255, 0), yellow(255, 255, 0), cyan(0, 255, 255);
    // The list's type is written out because the pointers are of different widget classes, from
    // which the compiler could not deduce one.
    for (const QWidget *w : std::initializer_list<const QWidget *>{
             &f.window, f.window.passwordGroup(), f.window.otherGroup(), f.window.methodGroup(),
             f.window.optionsGroup(), f.window.jobCounter(), f.window.fileListCaption(),
             f.window.maskBox(), f.window.encryptOption(), f.window.selfDecryptOption()})
        QCOMPARE(colour(w), red);
    QCOMPARE(colour(f.window.pathField()), green);
    QCOMPARE(colour(f.window.passwordField()), green);
    for (const QWidget *w : std::initializer_list<const QWidget *>{
             f.window.encryptButton(), f.window.browseButton(), f.window.addButton(),
             f.window.shredButton(), f.window.pauseButton(), f.window.checksumButton(),
             f.window.stopButton()})
        QCOMPARE(colour(w), yellow);
    for (const QWidget *w : std::initializer_list<const QWidget *>{
             f.window.beepOnEndBox(), f.window.boostBox(), f.window.autoShutDownBox()})
        QCOMPARE(colour(w), cyan);
}

void tst_Lifecycle::titleTimer()
{
    Fixture f;
    QVERIFY(f.life.startUp(QString()));
    QCOMPARE(f.window.windowTitle(), QStringLiteral("Welcome tester"));
    // Called directly, so nothing has to wait for the interval of 2000 ms.
    f.life.titleTimerTick();
    QCOMPARE(f.window.titleTimer()->interval(), 500);
    QCOMPARE(f.window.windowTitle(), QStringLiteral("Obscurion - by Vantrelo"));
    QCOMPARE(f.window.statusLine()->text(), QStringLiteral("Waiting..."));

    f.startJob();
    f.window.statusLine()->setText(QStringLiteral("Encrypting..."));
    // Set to something else so that the title found after the tick must come from the tick.
    f.window.setWindowTitle(QStringLiteral("45%"));
    f.life.titleTimerTick();
    QCOMPARE(f.window.titleTimer()->interval(), 500);
    // While a job runs the status line belongs to it and the tick leaves it alone; the title is
    // replaced all the same.
    QCOMPARE(f.window.statusLine()->text(), QStringLiteral("Encrypting..."));
    QCOMPARE(f.window.windowTitle(), QStringLiteral("Obscurion - by Vantrelo"));

    // The real timer drives the same tick.
    Fixture timed;
    QVERIFY(timed.life.startUp(QString()));
    // Shortens the wait; the comparison below keeps the event loop running until the timer has
    // fired.
    timed.window.titleTimer()->setInterval(10);
    QTRY_COMPARE(timed.window.statusLine()->text(), QStringLiteral("Waiting..."));
}

void tst_Lifecycle::closeIsRefusedWhileAJobRuns()
{
    Fixture f;
    QVERIFY(f.life.startUp(QString()));
    // Removes what start-up recorded, so that anything found below would come from the refused
    // close.
    f.settings.saved.clear();
    f.clock.steps.clear();
    f.startJob();
    // close() returns false when the window turns the request down.
    QVERIFY(!f.window.close());
    QVERIFY(f.window.isVisible());
    QVERIFY(f.settings.saved.isEmpty());
    QVERIFY(f.clock.steps.isEmpty());
    // The refusal is silent: no message tells the user why.
    QVERIFY(f.prompter.shown.isEmpty());
}

void tst_Lifecycle::closeSavesInOrderAndFadesOut()
{
    Fixture f;
    QVERIFY(f.life.startUp(QString()));
    f.window.pathField()->setText(QStringLiteral("/x/y.bin"));
    f.window.move(200, 100);
    // The closing fade starts from the current value, not from 0: 20 to 100 makes the 81 steps
    // expected below.
    f.state.curTrans = 20;
    f.state.idleTrans = 20;
    f.state.workTrans = 60;
    f.state.beepFrequency = 880;
    f.state.beepDuration = 2000;
    // One further window is open and one just created, as either may exist when the program
    // closes.
    f.window.checksumWindow(true)->show();
    f.window.fileSelectionWindow(true);
    f.settings.saved.clear();
    f.clock.steps.clear();
    f.clock.pauses.clear();
    // Changed after start-up, so the date saved must be that of closing.
    f.clock.day = QDate(2024, 3, 6);

    QVERIFY(f.window.close());
    QVERIFY(!f.window.isVisible());
    // Deleted or merely hidden, both count as closed.
    QVERIFY(!f.window.checksumWindow(false) || !f.window.checksumWindow(false)->isVisible());
    // The order is part of what is checked, so a setter moved within the saving code fails here
    // even if each value is right.
    QCOMPARE(f.settings.saved,
             QStringList({"Position/Top", "Position/Left", "Other/Filename", "Other/Date",
                          "Other/Mask", "Other/Beep", "Other/Frequency", "Other/Duration",
                          "Other/Boost!!!", "Transparency/AutoTransEnabled",
                          "Transparency/workTrans", "Transparency/idleTrans"}));
    QCOMPARE(f.clock.steps.size(), 81);
    QCOMPARE(f.clock.steps, alphas(20, 100, 1));
    QCOMPARE(f.clock.fadeTime(), Lifecycle::FadeMilliseconds);

    // A separate store on the same file, so the values compared are those read back and not the
    // window's own state.
    SettingsStore reread(f.dir.filePath(QStringLiteral("settings.ini")));
    QCOMPARE(reread.filename(), QStringLiteral("/x/y.bin"));
    QCOMPARE(reread.date(QDate(2000, 1, 1)), SettingsStore::dateText(QDate(2024, 3, 6)));
    QCOMPARE(reread.frequency(), 880);
    QCOMPARE(reread.duration(), 2000);
    QCOMPARE(reread.workTrans(), int16_t(60));
    // The reverse of the conversion at start-up: at 96 dots per inch, 100 pixels are stored as
    // 1500.
    QCOMPARE(reread.top(), float(f.window.y() * 1440.0 / f.window.logicalDpiY()));
    QCOMPARE(reread.left(), float(f.window.x() * 1440.0 / f.window.logicalDpiX()));
}

void tst_Lifecycle::closeWhileMinimizedKeepsThePosition()
{
    Fixture f;
    f.settings.saveTop(750);
    f.settings.saveLeft(1500);
    QVERIFY(f.life.startUp(QString()));
    // A minimized window's position is not one to return to, so closing must leave the stored one
    // alone.
    f.window.setWindowState(Qt::WindowMinimized);
    QVERIFY(f.window.isMinimized());
    f.settings.saved.clear();
    QVERIFY(f.window.close());
    QVERIFY(!f.settings.saved.contains(QStringLiteral("Position/Top")));
    QVERIFY(!f.settings.saved.contains(QStringLiteral("Position/Left")));
    // The twelve keys of a normal close less the two for the position; the others are saved even
    // when minimized.
    QCOMPARE(f.settings.saved.size(), 10);
    QCOMPARE(f.settings.top(), 750.0f);
    QCOMPARE(f.settings.left(), 1500.0f);
}

void tst_Lifecycle::exitMenuClosesEverything()
{
    Fixture f;
    QVERIFY(f.life.startUp(QString()));
    f.window.checksumWindow(true)->show();
    f.window.exitAction()->trigger();
    QVERIFY(!f.window.isVisible());
    QVERIFY(!f.window.checksumWindow(false) || !f.window.checksumWindow(false)->isVisible());
    // Leaving by the menu saves the settings just as closing the window does.
    QVERIFY(!f.settings.saved.isEmpty());
}

void tst_Lifecycle::helpAndAboutMenus()
{
    Fixture f;
    QVERIFY(f.life.startUp(QString()));
    // Must hold before the loop, which pairs actions and items by index.
    QCOMPARE(f.window.helpActions().size(), helpItems().size());
    for (qsizetype i = 0; i < helpItems().size(); ++i) {
        const HelpItem &item = helpItems()[i];
        QAction *action = f.window.helpActions()[i];
        // Emptied for each item, so the one box found is the one that this action opened.
        f.prompter.shown.clear();
        action->trigger();
        QCOMPARE(f.prompter.shown.size(), 1);
        QCOMPARE(f.prompter.shown[0].title, item.title);
        QCOMPARE(f.prompter.shown[0].text, item.text);
    }
    f.prompter.shown.clear();
    f.window.aboutAction()->trigger();
    // Records what showAbout() shows by itself, so the menu is compared with it and no number of
    // boxes is fixed here.
    ScriptedPrompter about;
    showAbout(about);
    QCOMPARE(f.prompter.shown.size(), about.shown.size());
    QCOMPARE(f.prompter.shown[0].text, aboutText());
}

QTEST_MAIN(tst_Lifecycle)
#include "tst_lifecycle.moc"
