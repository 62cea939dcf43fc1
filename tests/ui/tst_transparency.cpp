// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChecksumWindow.h"
#include "FakePlatform.h"
#include "FileSelectionWindow.h"
#include "MainWindow.h"
#include "MainWindowState.h"
#include "ScriptedPrompter.h"
#include "Transparency.h"

#include <QAbstractButton>
#include <QAction>
#include <QTest>

#include <memory>

using namespace obscurion;

namespace {
// Turns Qt's opacity between 0 and 1 back into a byte. Rounding matters: 178 / 255 may come back
// slightly low, and cutting off the fraction would give 177.
int alphaOf(const QWidget *window)
{
    return qRound(window->windowOpacity() * 255);
}

// The members are built in the order written, and control holds on to the others, so it has to
// stay last; it is then also destroyed first.
struct Fixture
{
    ScriptedPrompter prompter;
    FakePlatform platform;
    MainWindowState state;
    MainWindow window{prompter};
    TransparencyControl control{window, state, prompter, platform};

    // Has to be called before the setup it is meant for, since the prompter replies from this list
    // while setup() is running.
    void answer(const QStringList &answers) { prompter.typeAll(answers); }
    QStringList messages() const { return prompter.messages(); }
};
} // namespace

// The first tests call SetWindowTransparency directly, the next drive the setup dialog through
// scripted answers, and the last work the window's own menu items and boost box to show that they
// are connected.
class tst_Transparency : public QObject
{
    Q_OBJECT

private slots:
    void alpha_data();
    void alpha();
    void outOfRangeLeavesTheWindow_data();
    void outOfRangeLeavesTheWindow();
    void noWindow();
    void setupAsksForBothValues();
    void setupAnswers_data();
    void setupAnswers();
    void setupAppliesTheWaitingValueToAllThreeWindows();
    void setupWithANegativeValueKeepsTheLook();
    void setupWhileNotTickedMakesTheWindowsOpaque();
    void enabledItemToggles();
    void boostFollowsTheToggle();
    void refusedBoostIsSaidOnce();
};

// The expected alpha is (100 - percent) * 255 / 100 with halves going to the even number: 10 gives
// 229.5 and so 230, 30 gives 178.5 and so 178, while 33 gives 170.85 and so 171.
void tst_Transparency::alpha_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("alpha");
    QTest::newRow("0") << 0 << 255;
    QTest::newRow("10 (half up to even)") << 10 << 230;
    QTest::newRow("30 (half down to even)") << 30 << 178;
    QTest::newRow("33") << 33 << 171;
    QTest::newRow("50") << 50 << 128;
    QTest::newRow("70") << 70 << 76;
    QTest::newRow("90") << 90 << 26;
    QTest::newRow("100") << 100 << 0;
}

void tst_Transparency::alpha()
{
    QFETCH(int, percent);
    QFETCH(int, alpha);
    QWidget window;
    QCOMPARE(SetWindowTransparency(&window, int16_t(percent)), 0);
    QCOMPARE(alphaOf(&window), alpha);
    // The calculation alone must agree with what the window received.
    QCOMPARE(transparencyAlpha(int16_t(percent)), alpha);
}

// One step beyond each end of 0 to 100, and both ends of the 16-bit type that carries the
// percentage.
void tst_Transparency::outOfRangeLeavesTheWindow_data()
{
    QTest::addColumn<int>("percent");
    QTest::newRow("-1") << -1;
    QTest::newRow("101") << 101;
    QTest::newRow("-32768") << -32768;
    QTest::newRow("32767") << 32767;
}

void tst_Transparency::outOfRangeLeavesTheWindow()
{
    QFETCH(int, percent);
    QWidget window;
    // Starting from 50 makes an untouched window, at 128, distinct from one that was reset to
    // opaque, at 255.
    QCOMPARE(SetWindowTransparency(&window, 50), 0);
    QCOMPARE(SetWindowTransparency(&window, int16_t(percent)), 1);
    QCOMPARE(alphaOf(&window), 128);
}

void tst_Transparency::noWindow()
{
    QCOMPARE(SetWindowTransparency(nullptr, 50), 2);
    // With both arguments wrong the answer is 1, not 2, so the range is judged before the window.
    QCOMPARE(SetWindowTransparency(nullptr, 101), 1);
}

void tst_Transparency::setupAsksForBothValues()
{
    Fixture f;
    f.state.idleTrans = 20;
    f.state.workTrans = 45;
    f.answer({"25", "50"});
    f.control.setup();

    // The list of shown boxes holds messages as well as questions, so exactly two entries also
    // means that no error was reported.
    QCOMPARE(f.prompter.shown.size(), 2);
    QVERIFY(f.prompter.shown[0].isInput);
    QCOMPARE(f.prompter.shown[0].title, QStringLiteral("Waiting"));
    QCOMPARE(f.prompter.shown[0].text,
             QStringLiteral("Please type the % transparency you want when Obscurion is waiting."));
    QCOMPARE(f.prompter.shown[0].proposed, QStringLiteral("20"));
    QCOMPARE(f.prompter.shown[1].title, QStringLiteral("Working"));
    QCOMPARE(f.prompter.shown[1].text,
             QStringLiteral("Please type the % transparency you want when Obscurion is working."));
    QCOMPARE(f.prompter.shown[1].proposed, QStringLiteral("45"));
    QCOMPARE(f.state.idleTrans, int16_t(25));
    QCOMPARE(f.state.workTrans, int16_t(50));
}

void tst_Transparency::setupAnswers_data()
{
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<int>("idle");
    QTest::addColumn<int>("work");
    QTest::addColumn<QStringList>("messages");

    // The message names the value that was in force before the question, which stays in force: 20
    // for waiting and 45 for working, as set in setupAnswers().
    const QString idleWrong = QStringLiteral("Wrong input! Using 20% instead.");
    const QString workWrong = QStringLiteral("Wrong input! Using 45% instead.");
    // The dialog stops at 90, although SetWindowTransparency itself takes up to 100, so an answer
    // cannot make the windows vanish entirely.
    QTest::newRow("91 rejected") << QStringList{"91", "5"} << 20 << 5 << QStringList{idleWrong};
    QTest::newRow("90 accepted") << QStringList{"90", "90"} << 90 << 90 << QStringList{};
    QTest::newRow("letter rejects only its answer")
        << QStringList{"x", "40"} << 20 << 40 << QStringList{idleWrong};
    QTest::newRow("working answer judged alone")
        << QStringList{"30", "95"} << 30 << 45 << QStringList{workWrong};
    // Cancelling is treated like a wrong answer: the old value stays and the message still
    // appears.
    QTest::newRow("cancel twice") << QStringList{"<cancel>", "<cancel>"} << 20 << 45
                                  << QStringList{idleWrong, workWrong};
    QTest::newRow("empty answers")
        << QStringList{"", ""} << 20 << 45 << QStringList{idleWrong, workWrong};
    // 2.5 goes down to 2 and 3.5 up to 4; plain rounding up of halves would give 3 for the first.
    QTest::newRow("fractions round half to even")
        << QStringList{"2.5", "3.5"} << 2 << 4 << QStringList{};
    // Neither number fits into int16_t. They must be rejected before the conversion, or they would
    // wrap round to some other value.
    QTest::newRow("beyond 16 bits")
        << QStringList{"-40000", "1e6"} << 20 << 45 << QStringList{idleWrong, workWrong};
    // There is no lower limit other than that of the 16-bit type. What a stored negative value
    // does to the windows is tested in setupWithANegativeValueKeepsTheLook().
    QTest::newRow("negative accepted")
        << QStringList{"-10", "-32768"} << -10 << -32768 << QStringList{};
}

void tst_Transparency::setupAnswers()
{
    QFETCH(QStringList, answers);
    QFETCH(int, idle);
    QFETCH(int, work);
    QFETCH(QStringList, messages);

    Fixture f;
    f.state.idleTrans = 20;
    f.state.workTrans = 45;
    f.answer(answers);
    f.control.setup();

    QCOMPARE(f.state.idleTrans, int16_t(idle));
    QCOMPARE(f.state.workTrans, int16_t(work));
    QCOMPARE(f.messages(), messages);
    // Questions carry their own titles, so only the message boxes are held to the error title and
    // the warning icon.
    for (const auto &box : f.prompter.shown) {
        if (box.isInput)
            continue;
        QCOMPARE(box.title, QStringLiteral("Error"));
        QCOMPARE(box.icon, PromptIcon::Warning);
    }
}

void tst_Transparency::setupAppliesTheWaitingValueToAllThreeWindows()
{
    Fixture f;
    f.control.setAutoTransEnabled(true);
    f.state.idleTrans = 30;
    // Differs from the waiting value so that applying the wrong one would show: 10 percent gives
    // alpha 230, not 178.
    f.state.workTrans = 10;
    // With false the call only hands out an existing window, and at this point neither of the two
    // has been created.
    QVERIFY(!f.window.fileSelectionWindow(false));
    QVERIFY(!f.window.checksumWindow(false));
    // Cancelling both questions keeps 30 and 10, which shows that the waiting value is applied
    // even when no answer was accepted.
    f.answer({ScriptedPrompter::Cancel, ScriptedPrompter::Cancel});
    f.control.setup();

    QCOMPARE(f.messages().size(), 2);
    QCOMPARE(f.state.curTrans, int16_t(30));
    QCOMPARE(alphaOf(&f.window), 178);
    // The two other windows are created hidden and carry the value for when they show.
    QVERIFY(f.window.fileSelectionWindow(false));
    QVERIFY(f.window.checksumWindow(false));
    QVERIFY(!f.window.fileSelectionWindow(false)->isVisible());
    QVERIFY(!f.window.checksumWindow(false)->isVisible());
    QCOMPARE(alphaOf(f.window.fileSelectionWindow(false)), 178);
    QCOMPARE(alphaOf(f.window.checksumWindow(false)), 178);
}

void tst_Transparency::setupWithANegativeValueKeepsTheLook()
{
    Fixture f;
    f.control.setAutoTransEnabled(true);
    // Gives all three windows an alpha of 128 first, so that a look that was kept can be told from
    // a fresh, opaque window.
    f.control.applyToWindows(50);
    f.answer({"-10", "0"});
    f.control.setup();

    QCOMPARE(f.state.idleTrans, int16_t(-10));
    // The state takes on -10 although the windows refuse it, so curTrans and the visible opacity
    // differ from here on.
    QCOMPARE(f.state.curTrans, int16_t(-10));
    QCOMPARE(alphaOf(&f.window), 128);
    QCOMPARE(alphaOf(f.window.fileSelectionWindow(false)), 128);
    QCOMPARE(alphaOf(f.window.checksumWindow(false)), 128);
}

void tst_Transparency::setupWhileNotTickedMakesTheWindowsOpaque()
{
    Fixture f;
    f.control.setAutoTransEnabled(false);
    f.control.applyToWindows(50);
    // Set to match the windows, so that the 0 expected below can only come from setup().
    f.state.curTrans = 50;
    f.answer({"30", "60"});
    f.control.setup();

    QCOMPARE(f.state.idleTrans, int16_t(30));
    QCOMPARE(f.state.workTrans, int16_t(60));
    // The answers are stored for later, but with the item unticked the value in force is 0, which
    // is alpha 255.
    QCOMPARE(f.state.curTrans, int16_t(0));
    QCOMPARE(alphaOf(&f.window), 255);
    QCOMPARE(alphaOf(f.window.fileSelectionWindow(false)), 255);
    QCOMPARE(alphaOf(f.window.checksumWindow(false)), 255);
}

void tst_Transparency::enabledItemToggles()
{
    Fixture f;
    QAction *enabled = f.window.autoTransEnabledAction();
    QVERIFY(enabled);
    QVERIFY(f.control.autoTransEnabled()); // ticked at design
    // Triggered twice, to show that the item switches in both directions and ends where it began.
    enabled->trigger();
    QVERIFY(!f.control.autoTransEnabled());
    enabled->trigger();
    QVERIFY(f.control.autoTransEnabled());

    QAction *setupItem = f.window.setupAutoTransAction();
    QVERIFY(setupItem);
    f.answer({"15", "25"});
    // Goes through the menu item instead of calling setup(), which proves that the item is
    // connected to it.
    setupItem->trigger();
    QCOMPARE(f.state.idleTrans, int16_t(15));
    QCOMPARE(f.state.workTrans, int16_t(25));
}

void tst_Transparency::boostFollowsTheToggle()
{
    Fixture f;
    QAbstractButton *boost = f.window.boostBox();
    boost->setChecked(true);
    QCOMPARE(f.platform.priority, FakePlatform::Priority::High);
    boost->setChecked(false);
    QCOMPARE(f.platform.priority, FakePlatform::Priority::Normal);
    // A real click must act just like the setChecked() calls above, and each change of state asks
    // the platform exactly once.
    boost->click();
    QCOMPARE(f.platform.calls, QStringList({"high", "normal", "high"}));
    QVERIFY(boost->isChecked());
    QVERIFY(f.prompter.shown.isEmpty());
}

void tst_Transparency::refusedBoostIsSaidOnce()
{
    Fixture f;
    f.platform.raiseAllowed = false;
    QAbstractButton *boost = f.window.boostBox();
    // Three clicks switch the box on, off and on again, so the platform refuses to raise the
    // priority twice, yet only one warning may appear.
    boost->click();
    boost->click();
    boost->click();
    QCOMPARE(f.platform.calls, QStringList({"high", "normal", "high"}));
    QCOMPARE(f.prompter.shown.size(), 1);
    QCOMPARE(f.prompter.shown[0].title, QStringLiteral("Boost!!!"));
    QCOMPARE(f.prompter.shown[0].icon, PromptIcon::Warning);
    QVERIFY(f.prompter.shown[0].text.startsWith("The system refused to raise"));
    // The box keeps showing what the user chose, even though the system did not grant it.
    QVERIFY(boost->isChecked());
}

// Needs the full application object because real widgets are created, unlike the tests that run
// without a GUI.
QTEST_MAIN(tst_Transparency)
#include "tst_transparency.moc"
