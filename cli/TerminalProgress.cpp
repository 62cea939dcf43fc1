// SPDX-License-Identifier: GPL-3.0-or-later
#include "TerminalProgress.h"

#include "Terminal.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <memory>

namespace obscurion::cli {

namespace {

// The filled and empty cells of a bar add up to this, so the bar keeps its width as it advances.
constexpr int BarCells = 20;

QString speedText(double bytesPerSecond)
{
    if (bytesPerSecond <= 0)
        return QStringLiteral("--");
    static const char *const units[] = {"B/s", "KiB/s", "MiB/s", "GiB/s"};
    int unit = 0;
    // Stops at the last unit, so higher speeds stay in GiB/s with a larger figure. 1536 bytes per
    // second become "1.5 KiB/s".
    while (bytesPerSecond >= 1024 && unit < 3) {
        bytesPerSecond /= 1024;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(bytesPerSecond, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

QString timeLeftText(int64_t left, double bytesPerSecond)
{
    if (bytesPerSecond <= 0)
        return QStringLiteral("--:-- left");
    // Rounded up, so that "0:00 left" does not appear while bytes remain: 1500 bytes at 1000 B/s
    // are 2 seconds. From an hour on, the hours are added, and 3725 seconds read "1:02:05 left".
    const int64_t seconds = int64_t(std::ceil(double(left) / bytesPerSecond));
    const int64_t h = seconds / 3600;
    const int64_t m = seconds / 60 % 60;
    const int64_t s = seconds % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3 left")
            .arg(h)
            .arg(m, 2, 10, QLatin1Char('0'))
            .arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2 left").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

int percentOf(int64_t done, int64_t total)
{
    // The division rounds down, so 999 of 1000 bytes are 99% and 100% means all of them. An empty
    // file counts as complete, which also avoids dividing by zero.
    return total > 0 ? int(std::clamp<int64_t>(done * 100 / total, 0, 100)) : 100;
}

QString sizeText(int64_t bytes)
{
    static const char *const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double value = double(bytes);
    int unit = 0;
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    if (unit == 0)
        return QStringLiteral("%1 B").arg(bytes);
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

} // namespace

ProgressOutput ProgressOutput::standardError()
{
    // The clock function is kept after this call returns and may be copied, so it shares ownership
    // of the timer.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return {[](const QString &text) { (void)writeText(StandardStream::Error, text); },
            [timer] { return int64_t(timer->elapsed()); }, [] { return terminalColumns(); }};
}

TerminalProgress::TerminalProgress(ProgressDisplay display, const QString &label,
                                   ProgressOutput output)
    : m_display(display), m_label(label), m_output(std::move(output))
{
    // The file's start, its speed span and its wait for a plain line all begin at the same moment,
    // so without a shared pace the first plain line is due after a full interval.
    m_startMs = m_output.now();
    m_lastMs = m_startMs;
    m_lastLineMs = m_startMs;
}

TerminalProgress::~TerminalProgress()
{
    clear();
}

QString TerminalProgress::barLine(const QString &label, int64_t done, int64_t total,
                                  double bytesPerSecond, int width, const QString &phase)
{
    // 37 of 100 bytes fill 37 * 20 / 100 = 7 cells and leave 13 empty. The clamp keeps both counts
    // from going negative when the position lies outside the total.
    const int filled =
        total > 0 ? int(std::clamp<int64_t>(done * BarCells / total, 0, BarCells)) : BarCells;
    const QString tail =
        phase.isEmpty() ? QStringLiteral("%1  %2").arg(speedText(bytesPerSecond),
                                                       timeLeftText(total - done, bytesPerSecond))
                        : phase;
    const QString figures = QStringLiteral("%1% [%2%3] %4")
                                .arg(percentOf(done, total), 3)
                                .arg(QString(filled, QLatin1Char('#')))
                                .arg(QString(BarCells - filled, QLatin1Char('-')))
                                .arg(tail);
    // The file name takes what room is left; a long one keeps its end.
    const int room = width - int(figures.size()) - 1;
    // A shortened name needs three dots and at least one character. With less room than that, the
    // figures stand alone, cut to the width.
    if (room < 4)
        return figures.left(std::max(0, width));
    // With a width of 79 and 48 characters of figures, 30 are left after the space between them. A
    // longer name becomes "..." and its last 27 characters.
    QString name = label;
    if (name.size() > room)
        name = QStringLiteral("...") + name.right(room - 3);
    return name + QLatin1Char(' ') + figures;
}

QString TerminalProgress::plainLine(const QString &label, int64_t done, int64_t total,
                                    double bytesPerSecond, const QString &phase)
{
    const QString tail =
        phase.isEmpty() ? QStringLiteral("%1, %2").arg(speedText(bytesPerSecond),
                                                       timeLeftText(total - done, bytesPerSecond))
                        : phase;
    return QStringLiteral("obscurion-cli: %1: %2%, %3\n")
        .arg(label)
        .arg(percentOf(done, total))
        .arg(tail);
}

// Call this before the file's first report. The pace is kept as a pointer, so it must outlive the
// reports, and its times are compared with this object's clock, so displays that share a pace need
// the same clock.
void TerminalProgress::setJob(int64_t before, int64_t total, JobPace *pace)
{
    m_jobBefore = before;
    m_jobTotal = total;
    m_pace = pace;
    if (!pace)
        return;
    // A negative start marks a pace not yet used: the first file sets it, and later files carry on
    // from the times it holds.
    if (pace->startMs < 0) {
        pace->startMs = m_startMs;
        pace->lastLineMs = m_startMs;
    }
    m_lastLineMs = pace->lastLineMs;
}

QString TerminalProgress::jobLabel(const QString &label, int64_t jobDone, int64_t jobTotal)
{
    if (jobTotal <= 0)
        return label;
    return QStringLiteral("%1 [job %2% of %3]")
        .arg(label)
        .arg(percentOf(jobDone, jobTotal))
        .arg(sizeText(jobTotal));
}

bool TerminalProgress::update(int64_t done, int64_t total, JobKind)
{
    m_fileTotal = total;
    if (m_display != ProgressDisplay::None) {
        // A rate is measured over a span long enough to mean something: an engine reports
        // its first position at once (one byte after a millisecond would read as 1000 B/s
        // and hundreds of hours left), and the span then runs on to the next report.
        const int64_t now = m_output.now();
        if (now - m_lastMs >= ShortestSpeedSpanMs) {
            // Without an advance the old speed stays, but the span still restarts below. Otherwise
            // the new rate is averaged with the old one to calm the figure: 1000 and then 3000 B/s
            // give 2000.
            if (done > m_lastDone) {
                const double recent = double(done - m_lastDone) * 1000.0 / double(now - m_lastMs);
                m_speed = m_speed > 0 ? (m_speed + recent) / 2 : recent;
            }
            m_lastDone = done;
            m_lastMs = now;
        }
        show(done, total, false);
    }
    // The stop request is looked at even when nothing is displayed.
    return stopNow();
}

void TerminalProgress::phase(EnginePhase phase, int64_t done, int64_t total)
{
    m_fileTotal = total;
    if (m_display == ProgressDisplay::None || phase == EnginePhase::Finishing)
        return;
    const QString text = phaseText(phase);
    // Compared before m_phase is overwritten, since show() gives a new phase priority over the
    // usual waiting times.
    const bool changed = text != m_phase;
    m_phase = text;
    // Each phase counts its own bytes (the flush those it waits for), so its speed starts
    // from its own beginning.
    m_lastDone = done;
    m_lastMs = m_output.now();
    show(done, total, changed);
}

void TerminalProgress::show(int64_t done, int64_t total, bool phaseChanged)
{
    const QString label = jobLabel(m_label, m_jobBefore + done, m_jobTotal);
    if (m_display == ProgressDisplay::Bar) {
        // A new file's first bar waits its turn; the file in work redraws as it goes.
        if (m_pace && m_drawnWidth == 0 && !phaseChanged) {
            const int64_t now = m_output.now();
            // A negative time means that no bar was drawn under this pace yet. Only a file's first
            // bar sets the time, so a file that ends during the wait may never show one.
            if (m_pace->lastBarMs >= 0 && now - m_pace->lastBarMs < BarIntervalMs)
                return;
            m_pace->lastBarMs = now;
        }
        // One column stays free, so that a full line does not wrap and defeat the carriage return.
        // An unknown width counts as 80 and gives 79.
        const int columns = m_output.columns();
        const QString line =
            barLine(label, done, total, m_speed, (columns > 0 ? columns : 80) - 1, m_phase);
        // Spaces cover the rest of a longer earlier line: 50 characters after 60 get 10 spaces.
        // The largest width is kept, so that clear() can blank everything drawn.
        const int pad = std::max(0, m_drawnWidth - int(line.size()));
        m_output.write(QLatin1Char('\r') + line + QString(pad, QLatin1Char(' ')));
        m_drawnWidth = std::max(m_drawnWidth, int(line.size()));
        return;
    }
    // Plain lines only for work long enough to want them, and not more often than the
    // interval; a new phase of such work is told at once.
    const int64_t now = m_output.now();
    // With a shared pace the work counts from the command's start, so many short files together
    // can become long work.
    const int64_t started = m_pace ? m_pace->startMs : m_startMs;
    const bool due = now - m_lastLineMs >= LineIntervalMs;
    const bool longWork = now - started >= LineIntervalMs;
    if (!due && !(phaseChanged && !m_phase.isEmpty() && longWork))
        return;
    m_lastLineMs = now;
    if (m_pace)
        m_pace->lastLineMs = now;
    m_output.write(plainLine(label, done, total, m_speed, m_phase));
}

bool TerminalProgress::poll()
{
    return stopNow();
}

bool TerminalProgress::stopNow()
{
    // Once seen, the request stays set in this object, and stopRequested() reports it without
    // asking again.
    if (interruptSignal() != 0)
        m_stopRequested = true;
    return m_stopRequested;
}

void TerminalProgress::clear()
{
    if (m_drawnWidth == 0)
        return;
    m_output.write(QLatin1Char('\r') + QString(m_drawnWidth, QLatin1Char(' ')) + QLatin1Char('\r'));
    // Zero means that no bar is on the screen, so a second clear() writes nothing and the next bar
    // counts as a first one.
    m_drawnWidth = 0;
}

} // namespace obscurion::cli
