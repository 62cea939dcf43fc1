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

    /// What the displays of all the files of one command share, so that a run over many
    /// small files shows a line now and then (and redraws its bar a few times a second), as
    /// one long file does.
    struct JobPace
    {
        int64_t startMs = -1;
        int64_t lastLineMs = 0;
        int64_t lastBarMs = -1;
    };
    /// Milliseconds between two bars drawn for different files.
    static constexpr int64_t BarIntervalMs = 100;

    /// Shows the whole job's bytes beside the file's: `before` done before this file, of
    /// `total` for the job; `pace` is the command's.
    void setJob(int64_t before, int64_t total, JobPace *pace = nullptr);
    /// The file's length, as the engine told it (0 until it did).
    int64_t fileLength() const { return m_fileTotal; }
    /// The label with the job's share when there is one: "name [job 37% of 12.0 MiB]".
    static QString jobLabel(const QString &label, int64_t jobDone, int64_t jobTotal);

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
    int64_t m_fileTotal = 0;
    int64_t m_jobBefore = 0;
    int64_t m_jobTotal = 0;
    JobPace *m_pace = nullptr;
    bool m_stopRequested = false;
};

} // namespace obscurion::cli
