// SPDX-License-Identifier: GPL-3.0-or-later
#include "TerminalProgress.h"

#include "Terminal.h"

#include <algorithm>
#include <cmath>

namespace obscurion::cli {

namespace {

constexpr int BarCells = 20;

QString speedText(double bytesPerSecond)
{
    if (bytesPerSecond <= 0)
        return QStringLiteral("--");
    static const char *const units[] = {"B/s", "KiB/s", "MiB/s", "GiB/s"};
    int unit = 0;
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

} // namespace

TerminalProgress::TerminalProgress(bool visible, const QString &label)
    : m_visible(visible), m_label(label)
{
    m_timer.start();
}

TerminalProgress::~TerminalProgress()
{
    clear();
}

QString TerminalProgress::barLine(const QString &label, int64_t done, int64_t total,
                                  double bytesPerSecond, int width)
{
    const int percent = total > 0 ? int(std::clamp<int64_t>(done * 100 / total, 0, 100)) : 100;
    const int filled =
        total > 0 ? int(std::clamp<int64_t>(done * BarCells / total, 0, BarCells)) : BarCells;
    const QString figures = QStringLiteral("%1% [%2%3] %4  %5")
                                .arg(percent, 3)
                                .arg(QString(filled, QLatin1Char('#')))
                                .arg(QString(BarCells - filled, QLatin1Char('-')))
                                .arg(speedText(bytesPerSecond))
                                .arg(timeLeftText(total - done, bytesPerSecond));
    // The file name takes what room is left; a long one keeps its end.
    const int room = width - int(figures.size()) - 1;
    if (room < 4)
        return figures.left(std::max(0, width));
    QString name = label;
    if (name.size() > room)
        name = QStringLiteral("...") + name.right(room - 3);
    return name + QLatin1Char(' ') + figures;
}

bool TerminalProgress::update(int64_t done, int64_t total, JobKind)
{
    if (m_visible) {
        const qint64 now = m_timer.elapsed();
        if (now > m_lastMs && m_lastDone > 0) {
            const double recent = double(done - m_lastDone) * 1000.0 / double(now - m_lastMs);
            m_speed = m_speed > 0 ? (m_speed + recent) / 2 : recent;
        }
        m_lastDone = done;
        m_lastMs = now;
        const int columns = terminalColumns();
        const QString line =
            barLine(m_label, done, total, m_speed, (columns > 0 ? columns : 80) - 1);
        const int pad = std::max(0, m_drawnWidth - int(line.size()));
        writeText(StandardStream::Error, QLatin1Char('\r') + line + QString(pad, QLatin1Char(' ')));
        m_drawnWidth = std::max(m_drawnWidth, int(line.size()));
    }
    return stopNow();
}

bool TerminalProgress::poll()
{
    return stopNow();
}

bool TerminalProgress::stopNow()
{
    if (interruptSignal() != 0)
        m_stopRequested = true;
    return m_stopRequested;
}

void TerminalProgress::clear()
{
    if (m_drawnWidth == 0)
        return;
    writeText(StandardStream::Error,
              QLatin1Char('\r') + QString(m_drawnWidth, QLatin1Char(' ')) + QLatin1Char('\r'));
    m_drawnWidth = 0;
}

} // namespace obscurion::cli
