// SPDX-License-Identifier: GPL-3.0-or-later
// A byte total for tests: counts in memory and fails on request.
#pragma once

#include "ByteTotal.h"

#include <QList>
#include <QString>
#include <QThread>

namespace obscurion::testing {

class CountingTotal final : public ByteTotal
{
public:
    int64_t sum = 0;
    bool fail = false;
    QList<QThread *> addedOn; // the thread of each addition
    Status add(int64_t bytes) override
    {
        addedOn << QThread::currentThread();
        if (fail)
            return EngineError{13, QStringLiteral("Type mismatch")};
        sum += bytes;
        return {};
    }
};

} // namespace obscurion::testing
