// SPDX-License-Identifier: GPL-3.0-or-later
#include "Journal.h"

#include "NativeName.h"

#include <QDir>

#include <sys/stat.h>

namespace obscurion {

QString journalFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/obscurion/runs");
}

std::optional<int64_t> folderChangeTime(const QString &folder)
{
    struct stat st
    {};
    if (::stat(encodeNativeName(folder).constData(), &st) != 0)
        return std::nullopt;
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

} // namespace obscurion
