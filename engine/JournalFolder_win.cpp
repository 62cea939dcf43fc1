// SPDX-License-Identifier: GPL-3.0-or-later
#include "Journal.h"

#include <QDir>

namespace obscurion {

QString journalFolder()
{
    QString local = qEnvironmentVariable("LOCALAPPDATA");
    if (local.isEmpty())
        local = QDir::homePath() + QStringLiteral("/AppData/Local");
    return QDir::fromNativeSeparators(local) + QStringLiteral("/Obscurion/runs");
}

} // namespace obscurion
