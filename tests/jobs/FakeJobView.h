// SPDX-License-Identifier: GPL-3.0-or-later
// A job view for tests: keeps the window's values in plain fields and records, in order,
// everything the runner does to the window.
#pragma once

#include "FakeByteTotal.h"
#include "JobView.h"
#include "ProgressStatistics.h"

#include <QFileInfo>
#include <QStringList>

#include <functional>

namespace obscurion::testing {

class FakeJobView final : public JobView
{
public:
    bool encrypt = true;
    bool locked = false;
    bool titleTimerRunning = true;
    bool autoTrans = false;
    int16_t idleTrans = 10;
    int16_t workTrans = 50;
    QStringList entries;
    int selected = -1;
    QString counter;
    QString passwordText = QStringLiteral("Lanterns");
    bool isMinimized = false;
    bool beepTicked = false;
    int frequency = 1000;
    int duration = 500;
    bool autoShutDownTicked = false;
    QStringList checksumLines;
    bool checksumsShown = false;
    CountingTotal total;

    /// In order: "lock", "unlock", "timer on", "timer off", "transparency N",
    /// "counter N/M", "status TEXT", "stats", "idle stats", "beep HZ MS", "flash",
    /// "method encrypt|self-decrypt", "shutDown", "checksums cleared", "checksums shown",
    /// "checksum LINE", "checksums focused".
    QStringList events;
    std::optional<StatsDisplay> idleShown; // the last idle display (picture 90)
    QList<StatsDisplay> stats;
    /// The counter at each refresh of the statistics.
    QStringList statsAt;
    /// Runs after each statistics refresh (on the window thread).
    std::function<void(const StatsDisplay &)> onStats;
    /// Runs after each recorded event.
    std::function<void(const QString &)> onEvent;

    bool encryptSelected() const override { return encrypt; }
    void selectMethod(bool e) override
    {
        encrypt = e;
        record((e ? QStringLiteral("method encrypt") : QStringLiteral("method self-decrypt")));
    }
    void setLocked(bool l) override
    {
        locked = l;
        record((l ? QStringLiteral("lock") : QStringLiteral("unlock")));
    }
    void setTitleTimerRunning(bool running) override
    {
        titleTimerRunning = running;
        record((running ? QStringLiteral("timer on") : QStringLiteral("timer off")));
    }
    bool autoTransparency() const override { return autoTrans; }
    int16_t idleTransparency() const override { return idleTrans; }
    int16_t workingTransparency() const override { return workTrans; }
    void applyTransparency(int16_t percent) override
    {
        record(QStringLiteral("transparency %1").arg(percent));
    }
    int entryCount() const override { return int(entries.size()); }
    QString entry(int index) const override { return entries.value(index); }
    void selectEntry(int index) override { selected = index; }
    void showCounter(int number, int count) override
    {
        counter = number > 0 ? QStringLiteral("%1/%2").arg(number).arg(count) : QString();
        if (number > 0)
            record(QStringLiteral("counter ") + counter);
    }
    bool fileExists(const QString &path) const override { return QFileInfo(path).isFile(); }
    QString password() const override { return passwordText; }
    void setPassword(const QString &text) override { passwordText = text; }
    bool minimized() const override { return isMinimized; }
    void showStats(const StatsDisplay &display) override
    {
        const bool idle = display.picture == 90;
        record((idle ? QStringLiteral("idle stats") : QStringLiteral("stats")));
        if (idle)
            idleShown = display;
        if (!idle) {
            stats << display;
            statsAt << counter;
        }
        if (onStats && !idle)
            onStats(display);
    }
    void showStatus(const QString &text) override { record(QStringLiteral("status ") + text); }
    bool beepOnEnd() const override { return beepTicked; }
    int beepFrequency() const override { return frequency; }
    int beepDuration() const override { return duration; }
    void beep(int hertz, int milliseconds) override
    {
        record(QStringLiteral("beep %1 %2").arg(hertz).arg(milliseconds));
    }
    void flash() override { record(QStringLiteral("flash")); }
    bool autoShutDown() const override { return autoShutDownTicked; }
    /// Whether the shut-down command starts.
    bool shutDownStarts = true;
    bool shutDown() override
    {
        record(QStringLiteral("shutDown"));
        return shutDownStarts;
    }
    void clearChecksums() override
    {
        checksumLines.clear();
        record(QStringLiteral("checksums cleared"));
    }
    void showChecksums() override
    {
        checksumsShown = true;
        record(QStringLiteral("checksums shown"));
    }
    void appendChecksum(const QString &line) override
    {
        checksumLines << line;
        record(QStringLiteral("checksum ") + line);
    }
    void focusChecksums() override { record(QStringLiteral("checksums focused")); }
    ByteTotal &byteTotal() override { return total; }

    void record(const QString &event)
    {
        events << event;
        if (onEvent)
            onEvent(event);
    }

    /// The events without the engines' status texts and statistics.
    QStringList steps() const
    {
        QStringList kept;
        for (const QString &e : events)
            if (!e.startsWith(QLatin1String("status ")) && e != QLatin1String("stats"))
                kept << e;
        return kept;
    }
};

} // namespace obscurion::testing
