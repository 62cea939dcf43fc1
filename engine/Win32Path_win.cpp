// SPDX-License-Identifier: GPL-3.0-or-later
#include "Win32Path.h"

#include "LongPath.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace obscurion {

std::wstring win32Path(const QString &path)
{
    std::wstring plain = path.toStdWString();
    if (path.size() < ExtendedPathFrom)
        return plain;
    // GetFullPathNameW takes paths past MAX_PATH and does what the system would do to a
    // plain path: "/" to "\", "." and ".." resolved, the current folder put in front.
    const DWORD needed = GetFullPathNameW(plain.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return plain;
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(plain.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed)
        return plain;
    full.resize(length);
    return extendedLengthPath(QString::fromStdWString(full)).toStdWString();
}

} // namespace obscurion
