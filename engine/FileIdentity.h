// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <compare>
#include <cstdint>
#include <map>
#include <optional>

namespace obscurion {

/// Which file a path names, as the system tells files apart: the device and the inode on
/// Linux, the volume serial number and the file id on Windows (128 bits: ReFS gives two
/// files the same lower 64). Two paths name the same file exactly when their identities are
/// equal, whatever their spelling ("a", "./a", a hard link, a symbolic link to it).
struct FileIdentity
{
    uint64_t volume = 0;
    uint64_t index = 0;
    uint64_t indexHigh = 0;
    friend auto operator<=>(const FileIdentity &, const FileIdentity &) = default;
};

/// The identity of the file that `path` names (following symbolic links), or nothing when
/// the file cannot be reached (missing, no access).
std::optional<FileIdentity> fileIdentity(const QString &path);

/// Whether two paths name the same existing file.
inline bool sameFile(const QString &a, const QString &b)
{
    const std::optional<FileIdentity> first = fileIdentity(a);
    return first && first == fileIdentity(b);
}

/// The files a job has met so far, so that it works on each file at most once: encrypting
/// a file twice in one job would leave it as it was and report success.
class FilesSeen
{
public:
    /// The name under which the job met the file that `path` names, when it met it before;
    /// otherwise nothing, and the file is remembered under `path`. A path whose file cannot
    /// be reached counts as new (the engine will say why it cannot be used) and is not
    /// remembered.
    std::optional<QString> earlierName(const QString &path)
    {
        const std::optional<FileIdentity> identity = fileIdentity(path);
        if (!identity)
            return std::nullopt;
        const auto [at, added] = m_seen.emplace(*identity, path);
        if (added)
            return std::nullopt;
        return at->second;
    }

private:
    std::map<FileIdentity, QString> m_seen;
};

} // namespace obscurion
