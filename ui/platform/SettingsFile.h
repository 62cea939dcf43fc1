// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

namespace obscurion {

/// The file that holds an application's settings in this system's per-user store, where
/// that store is a file (on Linux, the INI file under the user's configuration folder that
/// QSettings uses); nothing where it is none (the Windows registry).
std::optional<QString> nativeSettingsFile(const QString &organization, const QString &application);

} // namespace obscurion
