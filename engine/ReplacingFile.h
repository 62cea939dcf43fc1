// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FileAccess.h"

#include <QString>

#include <memory>
#include <span>

namespace obscurion {

/// A file written beside its target and put in the target's place only when complete: a
/// failure or a stop leaves no half-written file and keeps any earlier file of the target's
/// name.
///
/// Where the file system can, the file has no name until it is complete, so not even a crash
/// leaves it behind; elsewhere it has a short temporary name (short, so that a target whose
/// name is near the system's limit still works). It is readable by its owner only while it
/// is written, and hidden where the system can hide files; at the end it takes the
/// permissions of the file it replaces or, when there is none, those of `source`. A target
/// that cannot be replaced (FileSystem::replaceable) is refused before anything is written.
///
/// The bytes are not flushed before the rename. What this writes (archives, unpacked copies)
/// is made from a source that stays untouched, so a power cut can cost the new file at worst,
/// and a flush would double the time of writing it.
class ReplacingFile
{
public:
    ReplacingFile(FileSystem &files, QString target, QString source = {});
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    Status open();
    Status append(std::span<const uint8_t> data);
    Status commit();

    /// The temporary file's path: empty before open() and while the file has no name.
    const QString &temporaryPath() const { return m_temporary; }

private:
    Status createNamed();
    Status nameTemporarily();

    FileSystem &m_files;
    QString m_target;
    QString m_source;
    QString m_temporary;
    std::unique_ptr<RandomAccessFile> m_file;
    int64_t m_size = 0;
    bool m_committed = false;
    bool m_hidden = false;
};

} // namespace obscurion
