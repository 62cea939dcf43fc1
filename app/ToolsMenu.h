// SPDX-License-Identifier: GPL-3.0-or-later
// The small tools of the main window: the Tools menu's ASCII code tool, Password Generator,
// Byte Counter and Shortcut.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QLocale;

namespace obscurion {

class MainWindow;
class Platform;
class Prompter;
class SettingsStore;

/// 32 random bits per call, each value equally likely.
using RandomBits = std::function<uint32_t()>;

/// The system's cryptographic random source.
RandomBits systemRandomBits();

/// A value in [0, count), every value equally likely (no modulo bias). `count` > 0.
uint32_t uniformIndex(const RandomBits &bits, uint32_t count);

/// The password the generator makes: `count` characters, each drawn on its own and
/// uniformly from the positions of `characters` (a character that stands twice in the set
/// comes twice as often). A count below 1 or an empty set gives an empty password.
QString generatePassword(int64_t count, const QString &characters, const RandomBits &bits);

/// "Till now you have processed " and the total in bytes, KB, MB, GB or TB, in the
/// locale's number format with at most two decimals.
QString byteCounterText(double totalBytes, const QLocale &locale);

/// The menu items this class answers are connected when it is created.
class ToolsMenu : public QObject
{
    Q_OBJECT

public:
    ToolsMenu(MainWindow &window, SettingsStore &settings, Prompter &prompter, Platform &platform,
              QObject *parent = nullptr);

    /// The generator's source of randomness (the system's cryptographic source unless a
    /// test hands in another).
    void setRandomBits(RandomBits bits) { m_bits = std::move(bits); }

    /// "Tools" > "ASCII code": appends the character of a typed code to the password.
    void AddAsciiChar();
    /// "Tools" > "Password Generator".
    void generatePassword();
    /// "Tools" > "Byte Counter".
    void ShowByteCounter();
    /// "Tools" > "Shortcut": asks, then puts a shortcut to the program on the desktop.
    void createShortcut();

private:
    MainWindow &m_window;
    SettingsStore &m_settings;
    Prompter &m_prompter;
    Platform &m_platform;
    RandomBits m_bits;
};

} // namespace obscurion
