// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgressStatistics.h"

#include <algorithm>
#include <cmath>

namespace obscurion {

namespace {

/// What a new file's first refresh takes as its byte count, and where the smoothed speed
/// starts.
constexpr int64_t StartingSpeed = 150000;

/// A job's two pictures: the first refresh of a kind shows `first`, and refreshes of the
/// same kind alternate from there.
struct PicturePair
{
    int first;
    int second;
};

std::optional<PicturePair> picturesOf(JobKind kind)
{
    switch (kind) {
    case JobKind::Cipher:
        return PicturePair{51, 50}; // closed, open padlock
    case JobKind::Shred:
        return PicturePair{40, 41}; // green barrel, the barrel in flames
    case JobKind::Checksum:
        return PicturePair{30, 31}; // unlit, lit lamp
    }
    return std::nullopt;
}

std::optional<int> nextPicture(JobKind kind, int last)
{
    const std::optional<PicturePair> pair = picturesOf(kind);
    if (!pair)
        return std::nullopt;
    return last == pair->first ? pair->second : pair->first;
}

/// (a + b) / 2 for a, b >= 0, halves to the even neighbour, without overflowing.
int64_t averageToEven(int64_t a, int64_t b)
{
    int64_t average = a / 2 + b / 2;
    const int64_t halves = a % 2 + b % 2;
    if (halves == 2 || (halves == 1 && average % 2 != 0))
        ++average;
    return average;
}

/// Bytes as kilobytes with at most one decimal, halves to even, no trailing zero, the
/// locale's decimal separator and no grouping: 150000 gives "146.5", 256 gives "0.2".
/// Worked in whole tenths so no binary fraction can tip a half.
QString kilobytesText(int64_t bytes, const QLocale &locale)
{
    bytes = std::max<int64_t>(bytes, 0);
    const int64_t rest = bytes % 1024 * 10;
    int64_t tenths = bytes / 1024 * 10 + rest / 1024;
    const int64_t remainder = rest % 1024;
    if (remainder > 512 || (remainder == 512 && tenths % 2 != 0))
        ++tenths;
    QString text = QString::number(tenths / 10);
    if (tenths % 10 != 0)
        text += locale.decimalPoint() + QString::number(tenths % 10);
    return text;
}

struct TimeLeft
{
    int64_t hours = 0;
    int64_t minutes = 0;
    int64_t seconds = 0;
};

TimeLeft split(int64_t seconds)
{
    TimeLeft left;
    left.seconds = seconds;
    if (left.seconds >= 60) {
        left.minutes = left.seconds / 60;
        left.seconds %= 60;
    }
    if (left.minutes >= 60) {
        left.hours = left.minutes / 60;
        left.minutes %= 60;
    }
    return left;
}

/// The latest finish time a date can show; later ones are left blank.
bool showable(const QDateTime &now, int64_t secondsLeft)
{
    static const QDateTime last(QDate(9999, 12, 31), QTime(23, 59, 59));
    return now.isValid() && secondsLeft <= now.secsTo(last);
}

/// "+" for each started five per cent done, "=" for the rest: twenty characters.
QString bar(int percent)
{
    const int done = (percent + 4) / 5;
    return QString(done, QLatin1Char('+')) + QString(20 - done, QLatin1Char('='));
}

} // namespace

StatsDisplay ProgressStatistics::UpdateStats(int64_t done, int64_t total, JobKind kind,
                                             bool minimized, const QDateTime &now)
{
    // A caller's position is within its file; an empty file counts as done.
    total = std::max<int64_t>(total, 0);
    done = std::clamp<int64_t>(done, 0, total);

    StatsDisplay display;
    if (const std::optional<int> picture = nextPicture(kind, m_state.iconId)) {
        m_state.iconId = *picture;
        display.picture = picture;
        display.windowIcon = picture;
    }

    if (m_state.speed == 0)
        m_state.speed = StartingSpeed;
    // A position below the last one is a new file that started again near 1.
    m_state.delta = done - m_state.lastDone;
    if (m_state.delta < 0)
        m_state.delta = StartingSpeed;
    m_state.lastDone = done;
    m_state.speed = averageToEven(m_state.delta, m_state.speed);

    display.speed = kilobytesText(m_state.delta, m_locale) + QStringLiteral(" KB/s");

    const int64_t bytesLeft = total - done;
    // The smoothed speed reaches 0 only after a long run of refreshes without progress;
    // then there is no estimate to show.
    const std::optional<int64_t> secondsLeft =
        m_state.speed > 0 ? std::optional<int64_t>(bytesLeft / m_state.speed) : std::nullopt;
    if (secondsLeft && showable(now, *secondsLeft))
        display.finishTime = m_locale.toString(now.addSecs(*secondsLeft), QLocale::ShortFormat);

    // Hours are not capped: a slow refresh on a huge file shows its real estimate.
    const TimeLeft left = split(secondsLeft.value_or(0));
    display.timeLeft = secondsLeft ? QStringLiteral("%1 hours %2 minutes %3 seconds")
                                         .arg(left.hours)
                                         .arg(left.minutes)
                                         .arg(left.seconds)
                                   : QStringLiteral("unknown");
    display.bytesLeftCaption = QStringLiteral("KB left:");
    display.bytesLeft = kilobytesText(bytesLeft, m_locale);

    // Division first, in double precision, as the display has always rounded it.
    const int percent = total > 0 ? int(std::floor(double(done) / double(total) * 100.0)) : 100;
    if (minimized) {
        QString caption = QString::number(percent) + QLatin1Char('%');
        if (secondsLeft)
            caption +=
                QStringLiteral(" %1:%2:%3").arg(left.hours).arg(left.minutes).arg(left.seconds);
        display.windowCaption = caption;
    } else {
        display.statusLine = bar(percent) + QStringLiteral("    ") + QString::number(percent) +
                             QStringLiteral("% completed.");
    }
    return display;
}

QList<int> ProgressStatistics::pictureNumbers()
{
    QList<int> numbers;
    for (JobKind kind : {JobKind::Cipher, JobKind::Shred, JobKind::Checksum}) {
        const PicturePair pair = *picturesOf(kind);
        numbers << pair.first << pair.second;
    }
    const StatsDisplay idle = idleDisplay();
    for (int number : {*idle.picture, *idle.windowIcon})
        if (!numbers.contains(number))
            numbers << number;
    return numbers;
}

StatsDisplay ProgressStatistics::idleDisplay()
{
    StatsDisplay display;
    display.picture = 90;
    display.windowIcon = 51;
    display.speed = QStringLiteral("0 KB/s");
    display.bytesLeft = QStringLiteral("0");
    display.timeLeft = QStringLiteral("0 hours 0 minutes 0 seconds");
    display.statusLine = QString();
    display.windowCaption = QString();
    return display;
}

} // namespace obscurion
