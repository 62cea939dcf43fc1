// SPDX-License-Identifier: GPL-3.0-or-later
// A day clock for tests: a fixed day and time, and a record of the fade's steps.
#pragma once

#include "Lifecycle.h"

#include <QDate>
#include <QList>
#include <QWidget>

#include <numeric>

namespace obscurion {

class FakeDayClock final : public DayClock
{
public:
    QDate day = QDate(2024, 3, 5);
    double seconds = 0;
    /// Where set, each pause records this window's opacity (0..255) in steps.
    const QWidget *window = nullptr;
    QList<int> steps;
    QList<int> pauses; // milliseconds asked for after each step

    QDate today() const override { return day; }
    double secondsSinceMidnight() const override { return seconds; }
    void letEventsRun(int milliseconds) override
    {
        if (window)
            steps << qRound(window->windowOpacity() * 255);
        pauses << milliseconds;
    }
    int fadeTime() const { return std::accumulate(pauses.begin(), pauses.end(), 0); }
};

} // namespace obscurion
