// SPDX-License-Identifier: GPL-3.0-or-later
#include "Progress.h"

#include <QTime>

namespace obscurion {

namespace {
class SystemClock final : public Clock
{
public:
    int currentSecond() const override { return QTime::currentTime().second(); }
};
} // namespace

const Clock &Clock::system()
{
    static const SystemClock clock;
    return clock;
}

} // namespace obscurion
