// SPDX-License-Identifier: GPL-3.0-or-later
#include "Journal.h"

#include <QDir>

namespace obscurion {

QString journalFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/obscurion/runs");
}

} // namespace obscurion
