// SPDX-License-Identifier: GPL-3.0-or-later
#include "Progress.h"

#include <QTime>

namespace obscurion {

namespace {
class SystemClock final : public Clock
{
public:
    int currentSecond() const override { return QTime::currentTime().second(); }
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
