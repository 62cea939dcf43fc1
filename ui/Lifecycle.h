// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Transparency.h"

#include <QDate>
#include <QObject>
#include <QString>

namespace obscurion {

/// The start-up notice of the files that interrupted runs left; empty when there are none.
QString interruptedRunsText(const QStringList &paths);

class MainWindow;
class Platform;
class Prompter;
class SettingsStore;
struct MainWindowState;

/// The day and time that start-up and closing read, and the pause between the steps of a
/// fade. Injectable so tests can start on any day and count the steps.
class DayClock
{
public:
    virtual ~DayClock() = default;
    virtual QDate today() const = 0;
    /// Seconds since midnight, with the fraction.
    virtual double secondsSinceMidnight() const = 0;
    /// Lets window events run for about this long between two steps of a fade (events that
    /// are already pending run even for 0).
    virtual void letEventsRun(int milliseconds) = 0;
};

class SystemDayClock final : public DayClock
{
public:
    QDate today() const override;
    double secondsSinceMidnight() const override;
    void letEventsRun(int milliseconds) override;
};

/// The main window's life: start-up, the title timer, the closing sequence, and the menu
/// items that belong to neither a job nor a tool (Exit, Help, About, AutoTransparency).
class Lifecycle : public QObject
{
    Q_OBJECT

public:
    static constexpr char IdleCaption[] = "Obscurion - by Vantrelo";
    /// How long each fade takes, whatever its number of steps, so that a person sees it.
    static constexpr int FadeMilliseconds = 500;

    Lifecycle(MainWindow &window, MainWindowState &state, SettingsStore &settings,
              Prompter &prompter, Platform &platform, DayClock &clock, QObject *parent = nullptr);

    /// Runs the start-up sequence and leaves the window shown. Returns false when the
    /// program must end at once (its version information is damaged).
    bool startUp(const QString &commandLine);

    /// The File List entry a command line makes: the text without its double quotes.
    static QString commandLineEntry(const QString &commandLine);
    /// The tip a generator value in [0, 1) picks: 0 to 10.
    static int tipNumber(float value);

    /// The closing sequence; false refuses the close.
    bool closeRequested();
    /// "File" > "Exit".
    void exit();
    void titleTimerTick();

    TransparencyControl &transparency() { return m_transparency; }

private:
    void restorePosition();
    void settleSize();
    void settleGeometry();
    void showTipOfTheDay();
    void restoreSettings();
    void appendCommandLine(const QString &commandLine);
    void birthdayGreeting();
    /// Says once, at start-up, which files interrupted runs left partly encrypted.
    void tellOfInterruptedRuns();
    void fadeIn();
    void fadeOut();
    void fade(int from, int to, int step);
    void saveSettings();
    void closeAuxiliaryWindows();
    void connectMenus();

    MainWindow &m_window;
    MainWindowState &m_state;
    SettingsStore &m_settings;
    Prompter &m_prompter;
    Platform &m_platform;
    DayClock &m_clock;
    TransparencyControl m_transparency;
    bool m_closing = false;
};

} // namespace obscurion
