// SPDX-License-Identifier: GPL-3.0-or-later
#include "Journal.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace obscurion {

QString journalFolder()
{
    QString local = qEnvironmentVariable("LOCALAPPDATA");
    if (local.isEmpty())
        local = QDir::homePath() + QStringLiteral("/AppData/Local");
    return QDir::fromNativeSeparators(local) + QStringLiteral("/Obscurion/runs");
}

std::optional<int64_t> folderChangeTime(const QString &folder)
{
    const QFileInfo info(folder);
    if (!info.isDir())
        return std::nullopt;
    // Milliseconds are all QFileInfo gives; the listing rule allows for a coarse clock.
    return info.lastModified().toMSecsSinceEpoch() * 1000000;
}

} // namespace obscurion
