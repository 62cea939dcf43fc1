// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace obscurion {

/// Whether `name` is one plain file or folder name: not empty, no separator, not "." or
/// "..", so a shortcut's name or sub-folder stays inside the folder it is written to.
inline bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QChar(0));
}

} // namespace obscurion
