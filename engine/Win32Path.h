// SPDX-License-Identifier: GPL-3.0-or-later
// Windows only: the form of a path to hand to the system's wide file calls.
#pragma once

#include <QString>

#include <string>

namespace obscurion {

/// `path` as CreateFileW and the other file calls take it: as it is where it is short,
/// otherwise made absolute (against the current folder) and in its extended form, so that
/// a path of 260 characters or more works whatever the system's long path setting.
std::wstring win32Path(const QString &path);

/// The same, made absolute also where it is short, for the calls that want a full path
/// (wine's ReplaceFileW fails on relative ones).
std::wstring win32FullPath(const QString &path);

} // namespace obscurion
