// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace obscurion {

/// Windows opens a path of MAX_PATH (260) characters or more only in its extended form,
/// "\\?\C:\..." or "\\?\UNC\server\share\...", unless the system's LongPathsEnabled is set
/// and the program says it is aware of long paths. Paths this long or longer take that
/// form; the margin below MAX_PATH leaves room for the short names made beside a file.
inline constexpr qsizetype ExtendedPathFrom = 248;

/// The extended form of `fullPath`, an absolute path that the system has already
/// normalised (GetFullPathNameW: backslashes, no "." or ".."): the system takes an
/// extended path as it stands. A shorter path, a path already in a device or extended form
/// ("\\?\", "\\.\") and a relative one are returned as they are.
QString extendedLengthPath(const QString &fullPath);

} // namespace obscurion
