// SPDX-License-Identifier: GPL-3.0-or-later
#include "ToolsMenu.h"

#include "MainWindow.h"
#include "Prompt.h"
#include "Settings.h"
#include "platform/Platform.h"

#include "PasswordCodes.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QLocale>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <limits>

namespace obscurion {

namespace {

// Turns four menu actions into short dialogs that change the password field, show a byte total or
// put a shortcut on the desktop. The constructor connects the actions to the methods, which talk
// to the user through the Prompter and return early on an answer they cannot use. For a random
// password the menu method passes its random source to the free generatePassword, which splits the
// set into characters and picks them with uniformIndex. The generator's last answers are kept in
// the SettingsStore and offered again.
const QString ErrorTitle = QStringLiteral("Error");

/// The characters of a set, a character outside the Basic Multilingual Plane counting as one.
QStringList charactersOf(const QString &set)
{
    // A surrogate without its partner becomes an entry of its own, so no code unit of the set is
    // lost.
    QStringList characters;
    for (qsizetype i = 0; i < set.size(); ++i) {
        const bool pair =
            set.at(i).isHighSurrogate() && i + 1 < set.size() && set.at(i + 1).isLowSurrogate();
        characters.append(set.mid(i, pair ? 2 : 1));
        if (pair)
            ++i;
    }
    return characters;
}

} // namespace

RandomBits systemRandomBits()
{
    return [] { return QRandomGenerator::system()->generate(); };
}

uint32_t uniformIndex(const RandomBits &bits, uint32_t count)
{
    // The high half of bits x count, with the few low values that would favour some
    // results drawn again.
    const uint32_t rejectBelow = uint32_t(-count) % count;
    // With count 3 the threshold is 2^32 mod 3 = 1, so only bits = 0 is drawn again; the other
    // 4294967295 values split into 1431655765 for each result. The loop has no limit, so a
    // substituted source must not repeat a rejected value for ever.
    for (;;) {
        const uint64_t product = uint64_t(bits()) * count;
        if (uint32_t(product) >= rejectBelow)
            return uint32_t(product >> 32);
    }
}

QString generatePassword(int64_t count, const QString &characters, const RandomBits &bits)
{
    const QStringList set = charactersOf(characters);
    QString password;
    // The empty set must leave here, because uniformIndex divides by the size of the set.
    if (count < 1 || set.isEmpty())
        return password;
    password.reserve(qsizetype(count));
    for (int64_t i = 0; i < count; ++i)
        password += set.at(uniformIndex(bits, uint32_t(set.size())));
    return password;
}

QString byteCounterText(double totalBytes, const QLocale &locale)
{
    static const char *const Units[] = {" bytes", " KB", " MB", " GB", " TB"};
    double amount = totalBytes;
    int unit = 0;
    // Stops at TB, the last entry of Units, so larger totals stay in TB. 1234567 bytes are divided
    // twice, to about 1.1774, and shown as 1.18 MB.
    while (unit < 4 && amount >= 1024.0) {
        amount /= 1024.0;
        ++unit;
    }
    const double hundredths = roundHalfEven(amount * 100.0);
    // An infinite or NaN product cannot be scaled back, so the amount then stays unrounded.
    if (std::isfinite(hundredths))
        amount = hundredths / 100.0;
    return QStringLiteral("Till now you have processed ") + localeNumber(amount, 2, locale) +
           QString::fromLatin1(Units[unit]);
}

// Keeps references, so the window, settings, prompter and platform must outlive this object.
ToolsMenu::ToolsMenu(MainWindow &window, SettingsStore &settings, Prompter &prompter,
                     Platform &platform, QObject *parent)
    : QObject(parent), m_window(window), m_settings(settings), m_prompter(prompter),
      m_platform(platform), m_bits(systemRandomBits())
{
    connect(m_window.asciiCodeAction(), &QAction::triggered, this, &ToolsMenu::AddAsciiChar);
    connect(m_window.passwordGeneratorAction(), &QAction::triggered, this,
            qOverload<>(&ToolsMenu::generatePassword));
    connect(m_window.byteCounterAction(), &QAction::triggered, this, &ToolsMenu::ShowByteCounter);
    connect(m_window.shortcutAction(), &QAction::triggered, this, &ToolsMenu::createShortcut);
}

void ToolsMenu::AddAsciiChar()
{
    const auto answer = m_prompter.input(
        QStringLiteral("ASCII code"),
        QStringLiteral("Please give the ASCII code of the character you want to add to the "
                       "password (0-255)"));
    // Compared as a number first, so 65.4 passes and 255.5 does not.
    const auto number = answer ? numberFromText(*answer) : std::nullopt;
    // A cancelled prompt has no number either and gets the same message. Checking the range before
    // rounding keeps the result within uint8_t.
    if (!number || *number < 0 || *number > 255) {
        m_prompter.message(ErrorTitle, QStringLiteral("This is not a valid ASCII code."),
                           PromptIcon::Error);
        return;
    }
    const auto code = uint8_t(roundHalfEven(*number));
    QLineEdit *password = m_window.passwordField();
    password->setText(password->text() + characterForCode(code));
}

void ToolsMenu::generatePassword()
{
    const auto countAnswer =
        m_prompter.input(QStringLiteral("Password Generator"), QStringLiteral("How many letters?"),
                         m_settings.generatorTotal());
    // Cancelling or clearing the prompt ends quietly; only text that is not a number earns an
    // error.
    if (!countAnswer || countAnswer->isEmpty())
        return;
    const auto count = numberFromText(*countAnswer);
    if (count && *count == 0.0)
        return;
    if (!count) {
        m_prompter.message(ErrorTitle, QStringLiteral("Please give a number."), PromptIcon::Error);
        return;
    }
    // Stored as typed and before the next prompt, so the count is remembered even if the user
    // cancels there.
    m_settings.saveGeneratorTotal(*countAnswer);

    const auto characters = m_prompter.input(QStringLiteral("Characters"),
                                             QStringLiteral("Write here the characters to be used"),
                                             m_settings.generatorCharacters());
    if (!characters || characters->isEmpty())
        return;
    // Every job refuses a password that Windows-1252 cannot hold: say so now, not at the job.
    if (const Result<QByteArray> codes = typedPasswordCodes(*characters); !codes.ok()) {
        m_prompter.message(ErrorTitle, codes.error().description, PromptIcon::Error);
        return;
    }
    // Saved only after the check above, so a refused set is not offered next time.
    m_settings.saveGeneratorCharacters(*characters);

    // The count must fit a 32-bit integer; a failed conversion leaves the password as it was.
    const double letters = roundHalfEven(*count);
    // The comparison is made in double, which holds both 32-bit limits exactly, and comes before
    // the conversion to an integer: 2147483648 is refused here.
    if (letters < double(std::numeric_limits<int32_t>::min()) ||
        letters > double(std::numeric_limits<int32_t>::max())) {
        m_prompter.message(QStringLiteral("Unknown error"), QStringLiteral("Overflow"),
                           PromptIcon::Error);
        return;
    }
    // The field holds no more than its maximum length; drawing more would only be cut off.
    QLineEdit *password = m_window.passwordField();
    const int64_t drawn = std::min<int64_t>(int64_t(letters), password->maxLength());
    // The qualified name is needed because the member function of the same name hides the free
    // one. The result replaces the field's text, where AddAsciiChar appends to it.
    password->setText(obscurion::generatePassword(drawn, *characters, m_bits));
}

void ToolsMenu::ShowByteCounter()
{
    const auto total = m_settings.total();
    if (!total) {
        m_prompter.message(ErrorTitle,
                           QStringLiteral("The byte total kept in the settings is not a number."),
                           PromptIcon::Error);
        return;
    }
    m_prompter.message(QStringLiteral("Byte Counter"), byteCounterText(*total, QLocale()),
                       PromptIcon::Information);
}

void ToolsMenu::createShortcut()
{
    const PromptAnswer answer =
        m_prompter.message(QStringLiteral("Shortcut"),
                           QStringLiteral("Do you want to create a shortcut on the desktop?"),
                           PromptIcon::Question, PromptButtons::YesNo);
    if (answer != PromptAnswer::Yes)
        return;
    ShortcutRequest request;
    request.folder = ShortcutFolder::Desktop;
    request.description = QStringLiteral("Obscurion");
    request.targetPath = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    request.windowStyle = 1;
    const ShortcutResult result = m_platform.makeShortcut(request);
    if (result.ok())
        return;
    // Without a path the sentence just ends in a full stop; with one, a colon and the path on its
    // own line follow. The platform's error text comes last in both cases.
    const QString where = result.path.isEmpty()
                              ? QStringLiteral(".")
                              : QStringLiteral(":\n") + QDir::toNativeSeparators(result.path);
    m_prompter.message(ErrorTitle,
                       QStringLiteral("The shortcut could not be created on the desktop") + where +
                           QStringLiteral("\n") + result.error,
                       PromptIcon::Error);
}

} // namespace obscurion
