// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakePlatform.h"
#include "JobRunner.h"
#include "MainWindow.h"
#include "MainWindowJobs.h"
#include "MainWindowState.h"
#include "OptionToggles.h"
#include "PasswordCodes.h"
#include "ScriptedPrompter.h"
#include "Settings.h"
#include "ToolsMenu.h"
#include "Transparency.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <array>
#include <cmath>
#include <map>

using namespace obscurion;
using namespace Qt::StringLiterals;

namespace {

// Tests the tools around the password field, the byte counter, the shortcut, the beep setup and
// the shut-down box through a real main window. Each test builds a Fixture, queues the answers the
// prompter will give, and starts a tool directly or by its menu action or box. It then compares
// the boxes shown, the window, the saved settings and the calls that reached the fake platform.
// Data functions supply the rows for the test of the same name. The expected texts use a decimal
// comma, so the locale set in main must be in force before a test runs.
const QString Cancel = ScriptedPrompter::Cancel;
// Passed as the default when a setting is read, so a key that was not saved can be told from one
// saved as empty.
const QString NotAsked = QStringLiteral("<not asked>");

// Everything one test needs, built afresh so that no setting or answer carries over. Members are
// built in the order written, and the order matters: the settings file needs the folder, and the
// tools and toggles take references to the members above them.
struct Fixture
{
    QTemporaryDir dir;
    SettingsStore settings{dir.filePath(QStringLiteral("settings.ini"))};
    ScriptedPrompter prompter;
    FakePlatform platform;
    MainWindowState state;
    MainWindow window{prompter};
    ToolsMenu tools{window, settings, prompter, platform};
    OptionToggles toggles{window, state, prompter, platform};
    // A fixed seed gives each run the same passwords, so a failure can be repeated.
    QRandomGenerator seeded{20240305};

    Fixture()
    {
        // Known old values, which the beep setup proposes and falls back to.
        state.beepFrequency = 1000;
        state.beepDuration = 1000;
        // The function captures this fixture's address and draws from its generator, so the
        // fixture must stay where it was built as long as the tools use it.
        tools.setRandomBits([this] { return seeded.generate(); });
    }
    void answer(const QStringList &answers) { prompter.typeAll(answers); }
    QStringList messages() const { return prompter.messages(true); }
    int inputs() const { return prompter.inputCount(); }
    QString password() const { return window.passwordField()->text(); }
    QString lengthLabel() const { return window.passwordLength()->text(); }
    QString stored(const SettingKey &key) const { return settings.read(key, NotAsked); }
};

/// Pearson's statistic of observed counts against equal expected counts.
double chiSquare(const std::vector<int> &counts, const std::vector<double> &expected)
{
    // Each count has its own expected value, which must not be zero: 3100 seen against 3000
    // expected adds 100 * 100 / 3000, about 3.33.
    double sum = 0;
    for (size_t i = 0; i < counts.size(); ++i)
        sum += (counts[i] - expected[i]) * (counts[i] - expected[i]) / expected[i];
    return sum;
}

/// Whether many passwords from `bits` look like independent uniform draws over "AAB C":
/// the single characters in the set's proportions at every position, and every pair of
/// neighbours as often as chance allows. Critical values at p = 0.001.
bool looksRandom(const RandomBits &bits)
{
    // A stands twice among the four characters, so it is due half of the draws, while B and C are
    // due a quarter each. The weights follow the order of letters.
    const QString set = QStringLiteral("AABC");
    const QString letters = QStringLiteral("ABC");
    const std::vector<double> weights = {0.5, 0.25, 0.25};
    constexpr int Passwords = 6000;
    constexpr int Length = 4;
    std::array<std::vector<int>, Length> perPosition;
    perPosition.fill(std::vector<int>(3, 0));
    std::vector<int> pairs(9, 0);
    for (int i = 0; i < Passwords; ++i) {
        const QString password = generatePassword(Length, set, bits);
        if (password.size() != Length)
            return false;
        for (int p = 0; p < Length; ++p) {
            ++perPosition[p][letters.indexOf(password[p])];
            // The first character has no left neighbour. A pair is filed under three times the
            // first index plus the second, so "BC" lands at 1 * 3 + 2 = 5.
            if (p > 0)
                ++pairs[letters.indexOf(password[p - 1]) * 3 + letters.indexOf(password[p])];
        }
    }
    // At each position 6000 passwords should give 3000 A, 1500 B and 1500 C.
    std::vector<double> expected;
    for (double w : weights)
        expected.push_back(w * Passwords);
    for (const auto &counts : perPosition) {
        if (chiSquare(counts, expected) > 13.82) // 2 degrees of freedom
            return false;
    }
    // Four characters make three neighbouring pairs, so there are 18000 in all: "AA" is expected
    // 0.25 * 18000 = 4500 times and "BC" 0.0625 * 18000 = 1125 times.
    std::vector<double> pairExpected;
    for (double first : weights) {
        for (double second : weights)
            pairExpected.push_back(first * second * Passwords * (Length - 1));
    }
    return chiSquare(pairs, pairExpected) < 26.12; // 8 degrees of freedom
}

} // namespace

// Qt Test runs the private slots in the order declared here, with initTestCase first and each
// _data slot just before its test. The order counts for the last slot, which asks the application
// to quit.
class tst_ToolsMenu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void asciiCode_data();
    void asciiCode();
    void generator_data();
    void generator();
    void generatorProposesTheSavedAnswers();
    void generatorDistribution_data();
    void generatorDistribution();
    void generatorDrawsFromTheSystemSource();
    void byteCounter_data();
    void byteCounter();
    void byteCounterWithATotalThatIsNoNumber();
    void shortcut_data();
    void shortcut();
    void beepSetup_data();
    void beepSetup();
    void windowAnswersWhileTheSetupToneSounds();
    void untickingBeepAsksNothing();
    void autoShutDown_data();
    void autoShutDown();
    void menuItemsRunTheTools();
    void passwordLengthFollowsEveryChange();
    void passwordLengthFollowsTheJobsReminder();
    // Last: once quitting, no later event loop of this process would run.
    void quittingWhileTheSetupToneSoundsLeavesNothingWaiting();
};

void tst_ToolsMenu::initTestCase()
{
    // If the locale from main did not take hold, this fails and Qt Test skips the other tests,
    // rather than letting each number text fail by itself.
    QCOMPARE(QLocale().decimalPoint(), QStringLiteral(","));
}

// A typed code is rounded, with halves going to the even neighbour, and its range is checked
// afterwards: 65.5 becomes 66, "B", while 255.5 becomes 256 and is refused.
void tst_ToolsMenu::asciiCode_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("appended"); // empty: refused
    QTest::newRow("65") << "65"
                        << "A";
    QTest::newRow("65.4 rounds down") << "65.4"
                                      << "A";
    QTest::newRow("65.5 rounds to even") << "65.5"
                                         << "B";
    QTest::newRow("66.5 rounds to even") << "66.5"
                                         << "B";
    // A string holding the one character 0 is not empty, so this row counts as accepted.
    QTest::newRow("0") << "0" << QString(QChar(0));
    // Codes from 128 up go through the ANSI table, where 128 is the euro sign, not U+0080.
    QTest::newRow("128 in the ANSI code page") << "128" << QString(QChar(0x20AC));
    QTest::newRow("255") << "255" << QString(QChar(0xFF));
    QTest::newRow("255.5") << "255.5" << QString();
    QTest::newRow("-1") << "-1" << QString();
    QTest::newRow("256") << "256" << QString();
    QTest::newRow("x") << "x" << QString();
    QTest::newRow("empty") << "" << QString();
    // Cancelling is answered with the same error box as a wrong number.
    QTest::newRow("Cancel") << Cancel << QString();
}

void tst_ToolsMenu::asciiCode()
{
    QFETCH(QString, answer);
    QFETCH(QString, appended);
    Fixture f;
    f.answer({answer});
    f.tools.AddAsciiChar();

    // An accepted code shows the question alone; a refused one adds the error box.
    QCOMPARE(f.prompter.shown.size(), appended.isEmpty() ? 2 : 1);
    const auto &box = f.prompter.shown.first();
    QVERIFY(box.isInput);
    QCOMPARE(box.title, QStringLiteral("ASCII code"));
    QCOMPARE(box.text, QStringLiteral("Please give the ASCII code of the character you want to "
                                      "add to the password (0-255)"));
    QCOMPARE(box.proposed, QString());
    if (appended.isEmpty()) {
        QCOMPARE(f.messages(), QStringList{"Error: This is not a valid ASCII code."});
        QCOMPARE(f.prompter.shown.last().icon, PromptIcon::Error);
        QCOMPARE(f.password(), QStringLiteral("Lanterns"));
    } else {
        QCOMPARE(f.password(), QStringLiteral("Lanterns") + appended);
        // The eight characters of "Lanterns" and the added one.
        QCOMPARE(f.lengthLabel(), QStringLiteral("Password length: 9"));
    }
}

// Each row queues the answers for the count and, where the tool gets that far, for the characters.
// The saved columns hold the settings afterwards, as typed and not as rounded, or NotAsked where
// nothing was saved.
void tst_ToolsMenu::generator_data()
{
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QString>("message");  // the one message box, or empty
    QTest::addColumn<QString>("password"); // a pattern the whole password matches
    QTest::addColumn<QString>("savedCount");
    QTest::addColumn<QString>("savedCharacters");

    const QString unchanged = QStringLiteral("Lanterns");
    QTest::newRow("4 of ABC") << QStringList{"4", "ABC"} << ""
                              << "[ABC]{4}"
                              << "4"
                              << "ABC";
    // A count of 0 ends the tool before the second question, so one answer is queued and nothing
    // is saved.
    QTest::newRow("0 ends silently") << QStringList{"0"} << "" << unchanged << NotAsked << NotAsked;
    QTest::newRow("0,0 ends silently")
        << QStringList{"0,0"} << "" << unchanged << NotAsked << NotAsked;
    QTest::newRow("empty count") << QStringList{""} << "" << unchanged << NotAsked << NotAsked;
    QTest::newRow("Cancel at the count")
        << QStringList{Cancel} << "" << unchanged << NotAsked << NotAsked;
    // Halves round to the even number, so 2.5 gives 2 and the next row's 3,5 gives 4. Point and
    // comma both serve as the decimal sign.
    QTest::newRow("2.5 makes 2") << QStringList{"2.5", "XY"} << ""
                                 << "[XY]{2}"
                                 << "2.5"
                                 << "XY";
    QTest::newRow("3,5 makes 4") << QStringList{"3,5", "XY"} << ""
                                 << "[XY]{4}"
                                 << "3,5"
                                 << "XY";
    // The typed value is compared with 0 before rounding: 0.4 is not 0, so the tool goes on, asks
    // for the characters and then makes a password of no length.
    QTest::newRow("0.4 empties the password") << QStringList{"0.4", "XY"} << ""
                                              << ""
                                              << "0.4"
                                              << "XY";
    QTest::newRow("-3 empties the password") << QStringList{"-3", "ABC"} << ""
                                             << ""
                                             << "-3"
                                             << "ABC";
    QTest::newRow("x") << QStringList{"x"} << "Error: Please give a number." << unchanged
                       << NotAsked << NotAsked;
    // The overflow is reported after both questions, so both answers are already saved, yet the
    // password stays.
    QTest::newRow("too large for 32 bits") << QStringList{"3000000000", "ABC"}
                                           << "Unknown error: Overflow" << unchanged << "3000000000"
                                           << "ABC";
    // The count is saved before the characters are asked for, so it remains although the second
    // answer ends the tool.
    QTest::newRow("empty characters keep the new count")
        << QStringList{"7", ""} << "" << unchanged << "7" << NotAsked;
    QTest::newRow("Cancel at the characters")
        << QStringList{"7", Cancel} << "" << unchanged << "7" << NotAsked;
    // The expected text is taken from typedPasswordCodes itself, so the generator must give the
    // same reason as that check whatever its wording.
    const QString refused =
        QStringLiteral("Error: ") + typedPasswordCodes(u"\u0436"_s).error().description;
    QTest::newRow("characters that no job takes")
        << QStringList{"6", u"\u0436\u044f\u0448"_s} << refused << unchanged << "6" << NotAsked;
    QTest::newRow("one such character among others")
        << QStringList{"6", u"ab\u0436"_s} << refused << unchanged << "6" << NotAsked;
    // This character takes two UTF-16 units, both of them surrogates, and must be refused like the
    // others beyond the code table.
    QTest::newRow("a character outside the BMP")
        << QStringList{"6", QString::fromUtf8("\xF0\x9F\x98\x80")} << refused << unchanged << "6"
        << NotAsked;
    QTest::newRow("Windows-1252 beyond ASCII")
        << QStringList{"5", u"\u20ac\u00e9"_s} << "" << u"[\u20ac\u00e9]{5}"_s << "5"
        << u"\u20ac\u00e9"_s;
    // The field's limit of 32767 characters cuts the password, while the saved count stays at the
    // number typed.
    QTest::newRow("more than the field holds") << QStringList{"1000000", "Q"} << ""
                                               << "Q{32767}"
                                               << "1000000"
                                               << "Q";
}

void tst_ToolsMenu::generator()
{
    QFETCH(QStringList, answers);
    QFETCH(QString, message);
    QFETCH(QString, password);
    QFETCH(QString, savedCount);
    QFETCH(QString, savedCharacters);
    Fixture f;
    f.answer(answers);
    f.tools.generatePassword();

    // Equal numbers mean that the tool asked for every queued answer and put no further question.
    QCOMPARE(f.inputs(), answers.size());
    QCOMPARE(f.messages(), message.isEmpty() ? QStringList() : QStringList{message});
    if (!message.isEmpty())
        QCOMPARE(f.prompter.shown.last().icon, PromptIcon::Error);
    // Anchored at both ends, so a longer password or one with a stray character does not match. An
    // empty pattern matches just the empty password.
    const QRegularExpression pattern(QRegularExpression::anchoredPattern(password));
    QVERIFY2(pattern.match(f.password()).hasMatch(), qPrintable(f.password()));
    // The label is expected to count code points, so the password is turned into UCS-4 before it
    // is measured.
    QCOMPARE(f.lengthLabel(), QStringLiteral("Password length: %1")
                                  .arg(f.window.passwordField()->text().toUcs4().size()));
    QCOMPARE(f.stored(Setting::GeneratorTotal), savedCount);
    QCOMPARE(f.stored(Setting::GeneratorCharacters), savedCharacters);
}

// Runs the tool twice with one queue of answers. The first run shows the built-in proposals and
// saves 6 and the digits; the second is cancelled at its first question, which must already
// propose 6. The password of the first run has to survive that cancel.
void tst_ToolsMenu::generatorProposesTheSavedAnswers()
{
    Fixture f;
    f.answer({"6", "0123456789", Cancel});
    f.tools.generatePassword();
    f.tools.generatePassword();
    QCOMPARE(f.prompter.shown.size(), 3);
    QCOMPARE(f.prompter.shown[0].title, QStringLiteral("Password Generator"));
    QCOMPARE(f.prompter.shown[0].text, QStringLiteral("How many letters?"));
    QCOMPARE(f.prompter.shown[0].proposed, QStringLiteral("4"));
    QCOMPARE(f.prompter.shown[1].title, QStringLiteral("Characters"));
    QCOMPARE(f.prompter.shown[1].text, QStringLiteral("Write here the characters to be used"));
    QCOMPARE(f.prompter.shown[1].proposed, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    QCOMPARE(f.prompter.shown[2].proposed, QStringLiteral("6"));
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9]{6}$")).match(f.password()).hasMatch());
}

void tst_ToolsMenu::generatorDistribution_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<bool>("random");
    // The check itself must reject a predictable or a biased source, or it proves nothing.
    QTest::newRow("seeded generator") << 0 << true;
    QTest::newRow("counter") << 1 << false;
    QTest::newRow("low bits only") << 2 << false;
    QTest::newRow("repeating seed") << 3 << false;
}

// Feeds looksRandom with one good source and three bad ones. The row's number picks the source,
// and the functions capture the locals by reference, so they are used within this test.
void tst_ToolsMenu::generatorDistribution()
{
    QFETCH(int, source);
    QFETCH(bool, random);
    QRandomGenerator seeded(7);
    uint32_t counter = 0;
    RandomBits bits;
    switch (source) {
    case 0:
        bits = [&] { return seeded.generate(); };
        break;
    case 1:
        // The sum wraps after four calls: 0x40000000, 0x80000000, 0xC0000000, 0, and then the same
        // again. The values are spread evenly but follow each other predictably.
        bits = [&] { return counter += 0x40000000u; };
        break;
    case 2:
        // Clearing the top bit keeps all values in the lower half of the 32-bit range.
        bits = [&] { return seeded.generate() & 0x7FFFFFFFu; };
        break;
    case 3: // a new generator from the same few seeds for every password, as a clock would give
        bits = [&] {
            // Seeds anew before every fourth call, with the numbers 0 to 15 in turn, so just 16
            // different runs of four values ever occur.
            if (counter++ % 4 == 0)
                seeded.seed(counter / 4 % 16);
            return seeded.generate();
        };
        break;
    }
    QCOMPARE(looksRandom(bits), random);
}

void tst_ToolsMenu::generatorDrawsFromTheSystemSource()
{
    Fixture f;
    // Replaces the fixture's seeded source, with which the two passwords would be the same in
    // every run of the test.
    f.tools.setRandomBits(systemRandomBits());
    f.answer({"32", "AB", "32", "AB"});
    f.tools.generatePassword();
    const QString first = f.password();
    f.tools.generatePassword();
    QCOMPARE(first.size(), 32);
    QVERIFY(f.password() != first); // the same twice has a chance of 2^-32
}

// Expected texts for stored totals, in units of 1024 with at most two decimals. Trailing zeros are
// dropped, so 1536 bytes read "1,5 KB".
void tst_ToolsMenu::byteCounter_data()
{
    QTest::addColumn<QString>("total"); // as stored; empty: absent
    QTest::addColumn<QString>("shown");
    QTest::newRow("absent") << ""
                            << "0 bytes";
    QTest::newRow("0") << "0"
                       << "0 bytes";
    QTest::newRow("1023") << "1023"
                          << "1023 bytes";
    QTest::newRow("1024") << "1024"
                          << "1 KB";
    QTest::newRow("1536") << "1536"
                          << "1,5 KB";
    // 1152 / 1024 is 1.125, halfway between 1,12 and 1,13, and goes to the even 1,12. In the next
    // row 1408 / 1024 is 1.375 and goes up to 1,38.
    QTest::newRow("1152 rounds the half to even") << "1152"
                                                  << "1,12 KB";
    QTest::newRow("1408 rounds the half to even") << "1408"
                                                  << "1,38 KB";
    // The unit is chosen before rounding: 1048575 is still below 1 MB, and its 1023.999 KB then
    // round to 1024.
    QTest::newRow("1048575") << "1048575"
                             << "1024 KB";
    QTest::newRow("1048576") << "1048576"
                             << "1 MB";
    QTest::newRow("1234567") << "1234567"
                             << "1,18 MB";
    QTest::newRow("1 GB") << "1073741824"
                          << "1 GB";
    QTest::newRow("1 TB") << "1099511627776"
                          << "1 TB";
    // TB is the largest unit, so 2^50 bytes are shown as 1024 TB.
    QTest::newRow("1024 TB") << "1125899906842624"
                             << "1024 TB";
    // 1e20 / 2^40 is about 90949470.18. The locale would group the digits with dots, but the
    // counter must not. The row also shows that a total in exponent form is read.
    QTest::newRow("1e20 without grouping") << "1e20"
                                           << "90949470,18 TB";
}

void tst_ToolsMenu::byteCounter()
{
    QFETCH(QString, total);
    QFETCH(QString, shown);
    Fixture f;
    // An empty column leaves the key out of the settings, which is not the same as saving an empty
    // text.
    if (!total.isEmpty())
        f.settings.save(Setting::Total, total);
    f.tools.ShowByteCounter();
    QCOMPARE(f.prompter.shown.size(), 1);
    QCOMPARE(f.prompter.shown[0].icon, PromptIcon::Information);
    QCOMPARE(f.messages(),
             QStringList{QStringLiteral("Byte Counter: Till now you have processed ") + shown});
}

void tst_ToolsMenu::byteCounterWithATotalThatIsNoNumber()
{
    Fixture f;
    f.settings.save(Setting::Total, QStringLiteral("lots"));
    f.tools.ShowByteCounter();
    // The error takes the place of the counter's box; it does not come in addition to it.
    QCOMPARE(f.prompter.shown.size(), 1);
    QCOMPARE(f.prompter.shown[0].title, QStringLiteral("Error"));
    QCOMPARE(f.prompter.shown[0].icon, PromptIcon::Error);
}

// The path and failure columns become the result the fake platform reports, so the rows cover what
// the tool tells the user in each case.
void tst_ToolsMenu::shortcut_data()
{
    QTest::addColumn<PromptAnswer>("answer");
    QTest::addColumn<QString>("path");    // the launcher the platform meant to write
    QTest::addColumn<QString>("failure"); // what the system says, empty for success
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("No") << PromptAnswer::No << ""
                        << "" << QStringList();
    QTest::newRow("Yes") << PromptAnswer::Yes << ""
                         << "" << QStringList();
    QTest::newRow("Yes, but the desktop is read-only")
        << PromptAnswer::Yes << "/home/u/Desktop/Obscurion.desktop"
        << "Read-only file system"
        << QStringList{"Error: The shortcut could not be created on the desktop:\n"
                       "/home/u/Desktop/Obscurion.desktop\nRead-only file system"};
    // Without a path the first sentence ends in a full stop, and the system's reason follows on
    // the next line.
    QTest::newRow("Yes, but no desktop folder is known")
        << PromptAnswer::Yes << ""
        << "No such file or directory"
        << QStringList{"Error: The shortcut could not be created on the desktop.\n"
                       "No such file or directory"};
}

void tst_ToolsMenu::shortcut()
{
    QFETCH(PromptAnswer, answer);
    QFETCH(QString, path);
    QFETCH(QString, failure);
    QFETCH(QStringList, messages);
    Fixture f;
    // The result must be set before the action is triggered, since the tool reads it during the
    // call.
    f.platform.shortcutResult.path = path;
    f.platform.shortcutResult.error = failure;
    f.prompter.answer(answer);
    f.window.shortcutAction()->trigger();

    const auto &question = f.prompter.shown.first();
    QCOMPARE(question.title, QStringLiteral("Shortcut"));
    QCOMPARE(question.text, QStringLiteral("Do you want to create a shortcut on the desktop?"));
    QCOMPARE(question.icon, PromptIcon::Question);
    QCOMPARE(question.buttons, PromptButtons::YesNo);
    // The question itself is the first message; what follows it is the report of a failure, or
    // nothing.
    QCOMPARE(f.messages().mid(1), messages);
    if (!messages.isEmpty())
        QCOMPARE(f.prompter.shown.last().icon, PromptIcon::Error);
    // After No, the platform must not have been asked for a shortcut at all.
    if (answer != PromptAnswer::Yes) {
        QVERIFY(f.platform.shortcuts.isEmpty());
        return;
    }
    QCOMPARE(f.platform.shortcuts.size(), 1);
    const ShortcutRequest &request = f.platform.shortcuts.first();
    QCOMPARE(request.folder, ShortcutFolder::Desktop);
    QCOMPARE(request.description, QStringLiteral("Obscurion"));
    QCOMPARE(request.targetPath, QDir::toNativeSeparators(QCoreApplication::applicationFilePath()));
    // The optional parts stay empty, so the request carries just the target, the description and
    // the folder.
    QVERIFY(request.hotKey.isEmpty() && request.iconLocation.isEmpty() &&
            request.workingDirectory.isEmpty() && request.subFolder.isEmpty());
    QCOMPARE(request.windowStyle, int16_t(1));
}

// The duration is typed in seconds and kept in milliseconds. Each row gives the old duration, the
// two answers, the warnings in the order shown, and the values that must be stored and played.
void tst_ToolsMenu::beepSetup_data()
{
    QTest::addColumn<int>("oldDuration");
    QTest::addColumn<QString>("frequency");
    QTest::addColumn<QString>("duration");
    QTest::addColumn<QStringList>("warnings");
    QTest::addColumn<int>("hertz");
    QTest::addColumn<int>("milliseconds");

    const QString oldHertz = QStringLiteral("Error: Wrong input! Using 1000Hz instead.");
    const QString oldSeconds = QStringLiteral("Error: Wrong input! Using 1seconds instead.");
    QTest::newRow("440 Hz, 2 s") << 1000 << "440"
                                 << "2" << QStringList() << 440 << 2000;
    QTest::newRow("frequency 0") << 1000 << "0"
                                 << "3" << QStringList{oldHertz} << 1000 << 3000;
    QTest::newRow("frequency x") << 1000 << "x"
                                 << "3" << QStringList{oldHertz} << 1000 << 3000;
    // 5000000000 does not fit into 32 bits and is treated like a text that is no number: the old
    // 1000 Hz stay.
    QTest::newRow("frequency beyond 32 bits") << 1000 << "5000000000"
                                              << "3" << QStringList{oldHertz} << 1000 << 3000;
    QTest::newRow("frequency 440.5 rounds to even") << 1000 << "440.5"
                                                    << "1" << QStringList() << 440 << 1000;
    // 40000 Hz is stored and handed to the platform as it is; the setup does not limit the pitch.
    QTest::newRow("frequency outside the tone range is kept")
        << 1000 << "40000"
        << "1" << QStringList() << 40000 << 1000;
    QTest::newRow("duration 15")
        << 1000 << "440"
        << "15" << QStringList{"Error: Too long duration! Using 10 seconds instead."} << 440
        << 10000;
    QTest::newRow("duration 10, the longest") << 1000 << "440"
                                              << "10" << QStringList() << 440 << 10000;
    QTest::newRow("duration 11")
        << 1000 << "440"
        << "11" << QStringList{"Error: Too long duration! Using 10 seconds instead."} << 440
        << 10000;
    // The limit of 10 seconds is tested after rounding, so 10.4 becomes 10 and passes without a
    // warning, while 11 above is cut to 10 with one.
    QTest::newRow("duration 10.4 rounds to the longest") << 1000 << "440"
                                                         << "10.4" << QStringList() << 440 << 10000;
    QTest::newRow("duration 0") << 1000 << "440"
                                << "0" << QStringList{oldSeconds} << 440 << 1000;
    QTest::newRow("negative duration refused like 0")
        << 1000 << "440"
        << "-2" << QStringList{oldSeconds} << 440 << 1000;
    QTest::newRow("duration 2,5 rounds to even") << 1000 << "440"
                                                 << "2,5" << QStringList() << 440 << 2000;
    QTest::newRow("duration 3.5 rounds to even") << 1000 << "440"
                                                 << "3.5" << QStringList() << 440 << 4000;
    // Cancelling a question counts as wrong input: both old values are used, with one warning
    // each, and the tone still plays.
    QTest::newRow("Cancel in both")
        << 1000 << Cancel << Cancel << QStringList{oldHertz, oldSeconds} << 1000 << 1000;
    // The warning names the old value as it is, 1,5 seconds, but the value taken over is rounded
    // to whole seconds as a typed one would be: halves go to even, which gives 2000 ms.
    QTest::newRow("old duration of 1,5 s")
        << 1500 << "440"
        << "x" << QStringList{"Error: Wrong input! Using 1,5seconds instead."} << 440 << 2000;
}

void tst_ToolsMenu::beepSetup()
{
    QFETCH(int, oldDuration);
    QFETCH(QString, frequency);
    QFETCH(QString, duration);
    QFETCH(QStringList, warnings);
    QFETCH(int, hertz);
    QFETCH(int, milliseconds);
    Fixture f;
    // The box starts ticked, and ticking it again would be no change. It is cleared first so that
    // the later tick starts the setup.
    f.window.beepOnEndBox()->setChecked(false);
    // Set after the box is cleared and before it is ticked, because the setup takes the old
    // duration from the state.
    f.state.beepDuration = oldDuration;
    f.answer({frequency, duration});
    f.window.beepOnEndBox()->setChecked(true);

    QCOMPARE(f.inputs(), 2);
    const auto &first = f.prompter.shown.first();
    QCOMPARE(first.title, QStringLiteral("Frequency"));
    QCOMPARE(first.text, QStringLiteral("Please type the frequency in Hz:"));
    QCOMPARE(first.proposed, QStringLiteral("1000"));
    // A warning about the frequency may stand between the two questions, so the second one is
    // looked up by its title and not by its place.
    const auto durationBox = std::find_if(f.prompter.shown.begin(), f.prompter.shown.end(),
                                          [](const auto &box) { return box.title == "Duration"; });
    QVERIFY(durationBox != f.prompter.shown.end());
    QCOMPARE(durationBox->text, QStringLiteral("Please type the duration in seconds:"));
    // The proposal is in seconds with the locale's decimal sign: 1500 ms are proposed as "1,5".
    QCOMPARE(durationBox->proposed, QLocale().toString(oldDuration / 1000.0));
    QCOMPARE(f.messages(), warnings);
    for (const auto &box : f.prompter.shown) {
        if (!box.isInput)
            QCOMPARE(box.icon, PromptIcon::Warning);
    }
    QCOMPARE(f.state.beepFrequency, hertz);
    QCOMPARE(f.state.beepDuration, milliseconds);
    // One tone, with the final values after any fallback or rounding.
    QCOMPARE(f.platform.calls,
             QStringList{QStringLiteral("beep %1 %2").arg(hertz).arg(milliseconds)});
}

// Holds the tone open until a timer of the window thread has ticked five times. That can happen
// only if the tone sounds on another thread while the window keeps handling events. The two
// semaphores carry the signals between the threads.
void tst_ToolsMenu::windowAnswersWhileTheSetupToneSounds()
{
    Fixture f;
    f.window.beepOnEndBox()->setChecked(false);
    f.answer({QStringLiteral("440"), QStringLiteral("2")});
    QSemaphore toneStarted;
    QSemaphore toneEnds;
    f.platform.whileBeeping = [&] {
        // Tells the timer that the tone has begun; ticks before this must not count.
        toneStarted.release();
        // Bounded, so a tone played on the window thread fails the test, not hangs it.
        toneEnds.tryAcquire(1, 3000);
    };
    // -1 means that the tone has not been seen yet. From 0 on the number counts the ticks that
    // came during it.
    int ticksDuringTone = -1;
    bool toggleUsableDuringTone = true;
    QTimer ticks;
    ticks.setInterval(10);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        if (ticksDuringTone < 0) {
            if (!toneStarted.tryAcquire())
                return;
            ticksDuringTone = 0;
            // Taken at the first tick after the tone began: the box must be disabled then, so that
            // the setup cannot be started a second time.
            toggleUsableDuringTone = f.window.beepOnEndBox()->isEnabled();
        } else if (++ticksDuringTone == 5) {
            // The fifth tick lets the tone end, well before its wait of three seconds runs out.
            toneEnds.release();
        }
    });
    ticks.start();
    // The results are read straight after this call, so the setup has to handle events here and
    // return after the tone is over.
    f.window.beepOnEndBox()->setChecked(true);

    QCOMPARE(ticksDuringTone, 5);
    QVERIFY(!toggleUsableDuringTone);
    QVERIFY(f.window.beepOnEndBox()->isEnabled());
    QCOMPARE(f.platform.calls, QStringList{QStringLiteral("beep 440 2000")});
}

void tst_ToolsMenu::untickingBeepAsksNothing()
{
    Fixture f;
    // Makes sure that the next line is a real change; clearing a box that is already clear would
    // prove nothing.
    QVERIFY(f.window.beepOnEndBox()->isChecked());
    f.window.beepOnEndBox()->setChecked(false);
    QVERIFY(f.prompter.shown.isEmpty());
    QVERIFY(f.platform.calls.isEmpty());
}

void tst_ToolsMenu::autoShutDown_data()
{
    QTest::addColumn<PromptAnswer>("answer");
    QTest::addColumn<bool>("ticked");
    QTest::newRow("Yes") << PromptAnswer::Yes << true;
    QTest::newRow("No") << PromptAnswer::No << false;
}

void tst_ToolsMenu::autoShutDown()
{
    QFETCH(PromptAnswer, answer);
    QFETCH(bool, ticked);
    Fixture f;
    f.prompter.answer(answer);
    // The question is asked while the box is being ticked. After No the tool must take the tick
    // back itself, which the next check reads.
    f.window.autoShutDownBox()->setChecked(true);
    QCOMPARE(f.window.autoShutDownBox()->isChecked(), ticked);
    QCOMPARE(f.prompter.shown.size(), 1);
    QCOMPARE(f.prompter.shown[0].title, QStringLiteral("Auto Shut Down"));
    QCOMPARE(f.prompter.shown[0].text, QStringLiteral("Are you sure?"));
    QCOMPARE(f.prompter.shown[0].icon, PromptIcon::Question);
    QCOMPARE(f.prompter.shown[0].buttons, PromptButtons::YesNo);

    f.window.autoShutDownBox()->setChecked(false);
    QCOMPARE(f.prompter.shown.size(), 1); // unticking asks nothing
    // Ticking the box and answering Yes must not yet shut anything down.
    QCOMPARE(f.platform.shutDowns, 0);
}

// Triggers the window's actions instead of calling the tools, so it checks that each menu item is
// connected to its own tool. The titles must appear in the order of the triggers.
void tst_ToolsMenu::menuItemsRunTheTools()
{
    Fixture f;
    // 66 answers the first tool, 3 and Z the generator; the byte counter asks nothing.
    f.answer({"66", "3", "Z"});
    f.window.asciiCodeAction()->trigger();
    f.window.passwordGeneratorAction()->trigger();
    f.window.byteCounterAction()->trigger();
    QStringList titles;
    for (const auto &box : f.prompter.shown)
        titles << box.title;
    QCOMPARE(titles,
             (QStringList{"ASCII code", "Password Generator", "Characters", "Byte Counter"}));
    // The generator replaces the whole password, including the "B" that the first tool had added.
    QCOMPARE(f.password(), QStringLiteral("ZZZ"));
}

// Changes the password by clearing, typing, adding one character and generating, and reads the
// label after the steps. The lengths run 8, 3, 4, 12 and 0.
void tst_ToolsMenu::passwordLengthFollowsEveryChange()
{
    Fixture f;
    QLineEdit *field = f.window.passwordField();
    QCOMPARE(f.lengthLabel(), QStringLiteral("Password length: 8"));
    field->clear();
    QTest::keyClicks(field, QStringLiteral("abc"));
    QCOMPARE(f.lengthLabel(), QStringLiteral("Password length: 3"));
    f.answer({"65"});
    f.tools.AddAsciiChar();
    QCOMPARE(f.lengthLabel(), QStringLiteral("Password length: 4"));
    f.answer({"12", "AB"});
    f.tools.generatePassword();
    QCOMPARE(f.lengthLabel(), QStringLiteral("Password length: 12"));
    // A negative count makes an empty password, so the label must fall back to 0.
    f.answer({"-1", "AB"});
    f.tools.generatePassword();
    QCOMPARE(f.lengthLabel(), QStringLiteral("Password length: 0"));
}

void tst_ToolsMenu::passwordLengthFollowsTheJobsReminder()
{
    Fixture f;
    // These take the fixture's members by reference, and the jobs also take the two objects before
    // them. They are declared after the fixture and in this order, so they are destroyed before
    // what they refer to.
    TransparencyControl transparency(f.window, f.state, f.prompter, f.platform);
    SettingsByteTotal total(f.settings);
    MainWindowJobs jobs(f.window, f.state, f.prompter, f.platform, transparency, total);
    f.window.beepOnEndBox()->setChecked(false);
    const QString path = f.dir.filePath(QStringLiteral("plain.txt"));
    {
        // The inner block closes the file at its end, so its bytes are written out before the job
        // opens it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("some bytes");
    }
    f.window.fileList()->addItem(path);
    // With no password in the field, the job has to ask for one, which is the path under test.
    f.window.passwordField()->clear();
    QCOMPARE(f.lengthLabel(), QStringLiteral("Password length: 0"));

    f.answer({"", "secret7"}); // an empty answer asks again
    QTest::mouseClick(f.window.encryptButton(), Qt::LeftButton);
    // The job goes on after the click, so events are handled until both questions were asked and
    // the runner has stopped. Leaving earlier would destroy the fixture under a running job.
    QTRY_VERIFY(f.inputs() == 2 && !jobs.runner().running());
    QCOMPARE(f.password(), QStringLiteral("secret7"));
    QCOMPARE(f.lengthLabel(), QStringLiteral("Password length: 7"));
}

void tst_ToolsMenu::quittingWhileTheSetupToneSoundsLeavesNothingWaiting()
{
    Fixture f;
    f.window.beepOnEndBox()->setChecked(false);
    f.answer({QStringLiteral("440"), QStringLiteral("2")});
    // The real tone looks up the audio output on the window thread, during its tone.
    bool answered = false;
    // Plays the part of the tone: it first asks the application to quit, then posts a call to the
    // window thread and waits for it to be run. The call must be answered even though the quit
    // request came first.
    f.platform.whileBeeping = [&] {
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        // Bounded, so a window thread that stopped answering fails the test, not hangs it.
        QSemaphore lookedUp;
        // Gives the window thread time to act on the quit request before the second call is
        // posted.
        QTest::qSleep(50);
        QMetaObject::invokeMethod(
            qApp, [&] { lookedUp.release(); }, Qt::QueuedConnection);
        answered = lookedUp.tryAcquire(1, 3000);
    };
    // Has to return after the tone although the application was told to quit; the box must then be
    // usable again.
    f.window.beepOnEndBox()->setChecked(true);
    QVERIFY(answered);
    QVERIFY(f.window.beepOnEndBox()->isEnabled());
}

int main(int argc, char *argv[])
{
    // The user's number format is read from the environment at the first use: a decimal
    // comma and a dot for grouping.
    qputenv("LC_ALL", "de_DE.UTF-8");
    // Built by hand, not by a Qt Test macro, because the environment has to be set before the
    // application object exists.
    QApplication app(argc, argv);
    tst_ToolsMenu test;
    // The exit code is the number of failed tests, so 0 means that all passed.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_toolsmenu.moc"
