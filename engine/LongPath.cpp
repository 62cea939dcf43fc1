// SPDX-License-Identifier: GPL-3.0-or-later
#include "LongPath.h"

namespace obscurion {

QString extendedLengthPath(const QString &fullPath)
{
    if (fullPath.size() < ExtendedPathFrom)
        return fullPath;
    const bool drive = fullPath.size() >= 3 && fullPath[0].isLetter() &&
                       fullPath[1] == QLatin1Char(':') && fullPath[2] == QLatin1Char('\\');
    if (drive)
        return QStringLiteral("\\\\?\\") + fullPath;
    if (!fullPath.startsWith(QLatin1String("\\\\")))
        return fullPath;
    // These forms also start with two backslashes, so they must leave before the share case, which
    // would turn "\\?\C:\a" into "\\?\UNC\?\C:\a".
    if (fullPath.size() > 3 &&
        (fullPath[2] == QLatin1Char('?') || fullPath[2] == QLatin1Char('.')) &&
        fullPath[3] == QLatin1Char('\\'))
        return fullPath;
    // The share's own two backslashes are dropped: "\\server\share\a" becomes
    // "\\?\UNC\server\share\a".
    return QStringLiteral("\\\\?\\UNC\\") + fullPath.mid(2);
}

} // namespace obscurion
