// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <cstdint>
#include <optional>

class QWidget;

namespace obscurion {

class MainWindow;
class Platform;
class Prompter;
struct MainWindowState;

/// Applies a transparency percentage (0 opaque, 100 invisible) to a window.
/// Returns 0 when applied, 1 for a percentage outside 0..100 (the window is left as it
/// is), 2 when there is no window to apply it to.
int SetWindowTransparency(QWidget *window, int16_t percent);

/// The opacity (0..255) a percentage gives; outside 0..255 for percentages outside 0..100.
int transparencyAlpha(int16_t percent);

/// The answer of a Setup box as a percentage: a 16-bit integer, a fraction rounded half to
/// even, at most 90; nothing when the answer is rejected.
std::optional<int16_t> transparencyFromAnswer(const std::optional<QString> &answer);

/// The AutoTransparency menu and the Boost toggle of the main window.
class TransparencyControl : public QObject
{
    Q_OBJECT

public:
    TransparencyControl(MainWindow &window, MainWindowState &state, Prompter &prompter,
                        Platform &platform, QObject *parent = nullptr);

    /// "Tools" > "AutoTransparency" > "Setup": asks for both values and applies them.
    void setup();
    /// The tick of "Enabled".
    bool autoTransEnabled() const;
    void setAutoTransEnabled(bool ticked);
    /// Applies a percentage to the main window, the File selection window and the checksum
    /// window (creating the last two hidden when they do not exist).
    void applyToWindows(int16_t percent);

private:
    void boostChanged(bool ticked);

    MainWindow &m_window;
    MainWindowState &m_state;
    Prompter &m_prompter;
    Platform &m_platform;
    bool m_refusalShown = false;
};

} // namespace obscurion
