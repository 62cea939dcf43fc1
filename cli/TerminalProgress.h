// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Progress.h"

#include <QString>

#include <functional>

namespace obscurion::cli {

/// How --progress shows itself: a bar redrawn in place on a terminal, a plain line now and
/// then elsewhere (a log, a pipe), or nothing.
enum class ProgressDisplay { None, Bar, Lines };

/// Where the progress goes and what it reads; tests replace the real ones.
struct ProgressOutput
{
    std::function<void(const QString &text)> write;
    /// Milliseconds since an arbitrary start.
    std::function<int64_t()> now;
    /// The width of the terminal, or 0 when unknown.
    std::function<int()> columns;

    /// Standard error, the monotonic clock and the terminal's width.
    static ProgressOutput standardError();
};

/// The engines' progress reports for one file, shown as the display says, and the stop
/// request of Ctrl+C.
class TerminalProgress final : public ProgressObserver
{
public:
    /// Seconds between two plain lines.
    static constexpr int64_t LineIntervalMs = 5000;
    /// The shortest time over which a speed is measured.
    static constexpr int64_t ShortestSpeedSpanMs = 250;

    TerminalProgress(ProgressDisplay display, const QString &label,
                     ProgressOutput output = ProgressOutput::standardError());
    ~TerminalProgress() override;

    bool update(int64_t done, int64_t total, JobKind kind) override;
    bool poll() override;
    void phase(EnginePhase phase, int64_t done, int64_t total) override;

    /// Whether the engine was told to stop.
    bool stopRequested() const { return m_stopRequested; }
    /// Removes the bar from the screen.
    void clear();

    /// The bar's text for a position, a speed in bytes per second (0 when unknown) and the
    /// width available. A phase text, when given, takes the place of speed and time left.
    static QString barLine(const QString &label, int64_t done, int64_t total, double bytesPerSecond,
                           int width, const QString &phase = {});
    /// The plain line for a position: no control characters, one line.
    static QString plainLine(const QString &label, int64_t done, int64_t total,
                             double bytesPerSecond, const QString &phase = {});

private:
    bool stopNow();
    void show(int64_t done, int64_t total, bool phaseChanged);

    ProgressDisplay m_display;
    QString m_label;
    ProgressOutput m_output;
    int64_t m_startMs = 0;
    int64_t m_lastDone = 0;
    int64_t m_lastMs = 0;
    int64_t m_lastLineMs = 0;
    double m_speed = 0;
    QString m_phase;
    int m_drawnWidth = 0;
    bool m_stopRequested = false;
};

} // namespace obscurion::cli
