// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace obscurion {

class ByteTotal;
struct StatsDisplay;

/// What the job runner needs of the main window. The window implements it with its
/// controls; the runner's tests with a recording fake, so they need no widgets.
///
/// Threads: every call comes from the window thread, except beep(), which comes from the
/// job's worker thread. The engines on the worker reach the byte total only through the
/// runner, which makes each addition on the window thread: the settings stay there.
class JobView
{
public:
    virtual ~JobView() = default;

    /// The method option: true for Encrypt, false for Self-Decrypt.
    virtual bool encryptSelected() const = 0;
    virtual void selectMethod(bool encrypt) = 0;

    /// Locks the commands, the text fields, the Mask box and the menus and enables Pause and
    /// STOP, or the reverse. The File List and the option toggles stay usable.
    virtual void setLocked(bool locked) = 0;
    virtual void setTitleTimerRunning(bool running) = 0;

    /// The AutoTransparency tick and the two percentages it switches between.
    virtual bool autoTransparency() const = 0;
    virtual int16_t idleTransparency() const = 0;
    virtual int16_t workingTransparency() const = 0;
    /// Applies a percentage to the three windows and records it as the current one.
    virtual void applyTransparency(int16_t percent) = 0;

    virtual int entryCount() const = 0;
    virtual QString entry(int index) const = 0;
    /// Selects the entry as a click on it would.
    virtual void selectEntry(int index) = 0;
    /// The counter in front of the File List; empty text when `number` is 0.
    virtual void showCounter(int number, int count) = 0;
    virtual bool fileExists(const QString &path) const = 0;

    virtual QString password() const = 0;
    virtual void setPassword(const QString &text) = 0;

    virtual bool minimized() const = 0;
    virtual void showStats(const StatsDisplay &display) = 0;
    virtual void showStatus(const QString &text) = 0;

    virtual bool beepOnEnd() const = 0;
    virtual int beepFrequency() const = 0;
    virtual int beepDuration() const = 0;
    /// Sounds the tone and returns when it has ended. Called on the job's worker thread, while
    /// the window thread handles its events; nothing else of the view is called meanwhile.
    virtual void beep(int hertz, int milliseconds) = 0;
    virtual void flash() = 0;
    virtual bool autoShutDown() const = 0;
    /// Starts shutting the computer down and ends the program; false, with the window left
    /// open, when the shut-down command could not be started.
    virtual bool shutDown() = 0;

    virtual void clearChecksums() = 0;
    /// Places the checksum window beside the main window and shows it without blocking.
    virtual void showChecksums() = 0;
    virtual void appendChecksum(const QString &line) = 0;
    /// Appends several lines at once, which costs the window about as much as one.
    virtual void appendChecksums(const QStringList &lines)
    {
        for (const QString &line : lines)
            appendChecksum(line);
    }
    /// Gives the checksum window the focus when it is shown.
    virtual void focusChecksums() = 0;

    /// The count of bytes shredded and checksummed; it and its add() are used on the window
    /// thread only.
    virtual ByteTotal &byteTotal() = 0;
};

} // namespace obscurion
