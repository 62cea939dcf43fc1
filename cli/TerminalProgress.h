// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Progress.h"

#include <QElapsedTimer>
#include <QString>

namespace obscurion::cli {

/// The engines' progress reports for one file: a bar redrawn in place on standard error
/// when asked for, and the stop request of Ctrl+C.
class TerminalProgress final : public ProgressObserver
{
public:
    TerminalProgress(bool visible, const QString &label);
    ~TerminalProgress() override;

    bool update(int64_t done, int64_t total, JobKind kind) override;
    bool poll() override;

    /// Whether the engine was told to stop.
    bool stopRequested() const { return m_stopRequested; }
    /// Removes the bar from the screen.
    void clear();

    /// The bar's text for a position, a speed in bytes per second (0 when unknown) and the
    /// width available.
    static QString barLine(const QString &label, int64_t done, int64_t total, double bytesPerSecond,
                           int width);

private:
    bool stopNow();

    bool m_visible;
    QString m_label;
    QElapsedTimer m_timer;
    int64_t m_lastDone = 0;
    qint64 m_lastMs = 0;
    double m_speed = 0;
    int m_drawnWidth = 0;
    bool m_stopRequested = false;
};

} // namespace obscurion::cli
