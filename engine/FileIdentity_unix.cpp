// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileIdentity.h"

#include "NativeName.h"

#include <sys/stat.h>

namespace obscurion {

// Identifies a file by what stat() tells of it, after following symbolic links; the inode fills
// index, so indexHigh stays 0.
std::optional<FileIdentity> fileIdentity(const QString &path)
{
    struct stat st
    {};
    if (::stat(encodeNativeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

} // namespace obscurion
