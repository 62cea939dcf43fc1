// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "JobRunner.h"
#include "JobView.h"

#include <QHash>
#include <QIcon>
#include <QObject>

namespace obscurion {

class ByteTotal;
class MainWindow;
class Platform;
class Prompter;
class TransparencyControl;
struct MainWindowState;

/// The jobs behind the main window's buttons: connects Encrypt/Decrypt, Shred, Checksum,
/// Pause and STOP to a job runner and shows the runner's work in the window's controls.
class MainWindowJobs final : public QObject, private JobView
{
    Q_OBJECT

public:
    MainWindowJobs(MainWindow &window, MainWindowState &state, Prompter &prompter,
                   Platform &platform, TransparencyControl &transparency, ByteTotal &byteTotal,
                   JobEnvironment environment = {}, QObject *parent = nullptr);
    ~MainWindowJobs() override;

    JobRunner &runner() { return m_runner; }

    /// The system asks the program to end: a running job first stops its file as STOP
    /// does and ends, then the window closes as usual.
    void endProgram();

private:
    bool encryptSelected() const override;
    void selectMethod(bool encrypt) override;
    void setLocked(bool locked) override;
    void setTitleTimerRunning(bool running) override;
    bool autoTransparency() const override;
    int16_t idleTransparency() const override;
    int16_t workingTransparency() const override;
    void applyTransparency(int16_t percent) override;
    int entryCount() const override;
    QString entry(int index) const override;
    void selectEntry(int index) override;
    void showCounter(int number, int count) override;
    bool fileExists(const QString &path) const override;
    QString password() const override;
    void setPassword(const QString &text) override;
    bool minimized() const override;
    void showStats(const StatsDisplay &display) override;
    void showStatus(const QString &text) override;
    bool beepOnEnd() const override;
    int beepFrequency() const override;
    int beepDuration() const override;
    void beep(int hertz, int milliseconds) override;
    void flash() override;
    bool autoShutDown() const override;
    bool shutDown() override;
    void clearChecksums() override;
    void showChecksums() override;
    void appendChecksum(const QString &line) override;
    void appendChecksums(const QStringList &lines) override;
    void focusChecksums() override;
    ByteTotal &byteTotal() override;
    /// The icon of a picture number, made once: the progress display changes its pictures
    /// while the engine waits for the display to be shown.
    const QIcon &pictureOf(int number);

    MainWindow &m_window;
    MainWindowState &m_state;
    Platform &m_platform;
    TransparencyControl &m_transparency;
    ByteTotal &m_byteTotal;
    QHash<int, QIcon> m_pictures;
    JobRunner m_runner;
    bool m_closeAfterJob = false;
};

} // namespace obscurion
