// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Progress.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

namespace obscurion {

/// What the progress display shows after one refresh. A field without a value leaves its
/// control as it is.
struct StatsDisplay
{
    std::optional<int> picture;              // icon number of the activity picture
    std::optional<int> windowIcon;           // icon number of the main window's icon
    QString speed;                           // "146.5 KB/s"
    std::optional<QString> bytesLeftCaption; // "KB left:"
    QString bytesLeft;                       // "1023.9"
    QString timeLeft;                        // "1 hours 2 minutes 5 seconds"
    QString finishTime;                      // the locale's date and time; empty: none
    std::optional<QString> statusLine;       // bar and percentage, while not minimized
    std::optional<QString> windowCaption;    // percentage and time left, while minimized
};

/// What the statistics remember from one refresh to the next, for the whole process.
struct StatsState
{
    int iconId = 0;       // icon the last refresh showed; 0 before the first
    int64_t lastDone = 0; // the position of the last refresh
    int64_t speed = 0;    // smoothed bytes per refresh; used only for the time left
    int64_t delta = 0;    // bytes since the last refresh, as shown for the speed
};

/// The progress statistics of the jobs. One instance lives as long as the process and is
/// never reset: each file and each job starts from what the previous one left, which is why
/// a new file's first refresh shows 146.5 KB/s and why the pictures alternate across jobs.
class ProgressStatistics
{
public:
    explicit ProgressStatistics(QLocale locale = QLocale()) : m_locale(std::move(locale)) {}

    /// One refresh for position `done` (1-based) of a file of `total` bytes, shown in a
    /// window that is `minimized` or not, at local time `now`.
    StatsDisplay UpdateStats(int64_t done, int64_t total, JobKind kind, bool minimized,
                             const QDateTime &now);

    /// The display at the end of a job. The caption in front of the kilobytes left and the
    /// state stay as they are.
    static StatsDisplay idleDisplay();
    /// Every picture number a display may carry (for the picture or the window icon).
    static QList<int> pictureNumbers();

    const StatsState &state() const { return m_state; }
    const QLocale &locale() const { return m_locale; }

private:
    QLocale m_locale;
    StatsState m_state;
};

} // namespace obscurion
