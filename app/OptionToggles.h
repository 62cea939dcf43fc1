// SPDX-License-Identifier: GPL-3.0-or-later
// The handlers of the main window's Beep on End and Auto Shut Down toggles.
#pragma once

#include <QObject>

#include <cstdint>

namespace obscurion {

class MainWindow;
class Platform;
class Prompter;
struct MainWindowState;

/// The longest end tone, in seconds, that the beep setup takes.
inline constexpr int MaxBeepSeconds = 10;

/// The toggles it answers are connected when it is created.
class OptionToggles : public QObject
{
    Q_OBJECT

public:
    OptionToggles(MainWindow &window, MainWindowState &state, Prompter &prompter,
                  Platform &platform, QObject *parent = nullptr);

    /// A change of "Beep on End": ticking it asks for the tone's frequency and duration and
    /// sounds the tone.
    void beepSetup(bool ticked);
    /// A change of "Auto Shut Down": ticking it asks for confirmation.
    void confirmAutoShutDown(bool ticked);

private:
    int32_t askFrequency();
    int32_t askDuration();
    void soundTone(int32_t hertz, int32_t milliseconds);

    MainWindow &m_window;
    MainWindowState &m_state;
    Prompter &m_prompter;
    Platform &m_platform;
};

} // namespace obscurion
