// SPDX-License-Identifier: GPL-3.0-or-later
#include "Win32Path.h"

#include "LongPath.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace obscurion {

namespace {

// GetFullPathNameW takes paths past MAX_PATH and does what the system would do to a plain
// path: "/" to "\", "." and ".." resolved, the current folder put in front.
std::wstring fullPathOf(const std::wstring &path)
{
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return path;
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed)
        return path;
    full.resize(length);
    return full;
}

std::wstring extended(const std::wstring &full)
{
    return extendedLengthPath(QString::fromStdWString(full)).toStdWString();
}

} // namespace

std::wstring win32Path(const QString &path)
{
    std::wstring plain = path.toStdWString();
    if (path.size() < ExtendedPathFrom)
        return plain;
    return extended(fullPathOf(plain));
}

std::wstring win32FullPath(const QString &path)
{
    return extended(fullPathOf(path.toStdWString()));
}

} // namespace obscurion
