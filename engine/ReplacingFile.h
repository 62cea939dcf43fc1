// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FileAccess.h"

#include <QString>

#include <memory>
#include <span>

namespace obscurion {

/// A file written beside its target under a temporary name and renamed over the target only
/// when complete: a failure or a stop leaves no half-written file and keeps any earlier file
/// of the target's name.
///
/// The bytes are not flushed before the rename. What this writes (archives, unpacked copies)
/// is made from a source that stays untouched, so a power cut can cost the new file at worst,
/// and a flush would double the time of writing it.
class ReplacingFile
{
public:
    ReplacingFile(FileSystem &files, QString target);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    Status open();
    Status append(std::span<const uint8_t> data);
    Status commit();

    /// The temporary file's path (empty before open()).
    const QString &temporaryPath() const { return m_temporary; }

private:
    FileSystem &m_files;
    QString m_target;
    QString m_temporary;
    std::unique_ptr<RandomAccessFile> m_file;
    int64_t m_size = 0;
    bool m_committed = false;
};

} // namespace obscurion
