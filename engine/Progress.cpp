// SPDX-License-Identifier: GPL-3.0-or-later
#include "Progress.h"

#include <ctime>

namespace obscurion {

namespace {
class SystemClock final : public Clock
{
public:
    // The seconds of the local time are those of UTC (zones differ by whole minutes), and UTC
    // needs no look at the zone's file, which the local time costs two system calls for, at
    // every file.
    int currentSecond() const override { return int(std::time(nullptr) % 60); }
    QDateTime currentDateTime() const override { return QDateTime::currentDateTime(); }
};
} // namespace

QString phaseText(EnginePhase phase)
{
    switch (phase) {
    case EnginePhase::Restoring:
        return QStringLiteral("Restoring the file...");
    case EnginePhase::Flushing:
        return QStringLiteral("Flushing to disk...");
    case EnginePhase::Working:
    case EnginePhase::Finishing:
        break;
    }
    return {};
}

const Clock &Clock::system()
{
    static const SystemClock clock;
    return clock;
}

} // namespace obscurion
