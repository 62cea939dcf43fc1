// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsFile.h"

#include <QStandardPaths>

namespace obscurion {

// Only joins the path, without checking that the file exists: "acme" and "tool" give
// acme/tool.conf under the user's configuration folder.
std::optional<QString> nativeSettingsFile(const QString &organization, const QString &application)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QLatin1Char('/') + organization + QLatin1Char('/') + application +
           QStringLiteral(".conf");
}

} // namespace obscurion
