// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsFile.h"

namespace obscurion {

std::optional<QString> nativeSettingsFile(const QString &, const QString &)
{
    return std::nullopt; // the registry
}

} // namespace obscurion
