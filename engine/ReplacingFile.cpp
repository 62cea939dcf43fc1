// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReplacingFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

namespace obscurion {

ReplacingFile::ReplacingFile(FileSystem &files, QString target)
    : m_files(files), m_target(std::move(target))
{}

ReplacingFile::~ReplacingFile()
{
    if (m_committed || m_temporary.isEmpty())
        return;
    m_file.reset();
    (void)m_files.remove(m_temporary);
}

Status ReplacingFile::open()
{
    const QFileInfo target(m_target);
    for (int attempt = 0;; ++attempt) {
        const QString name = QStringLiteral(".%1.%2.part")
                                 .arg(target.fileName())
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QChar('0'));
        const QString path = target.dir().filePath(name);
        Result<std::unique_ptr<RandomAccessFile>> created = m_files.create(path);
        if (created.ok()) {
            m_temporary = path;
            m_file = std::move(created.value());
            return {};
        }
        // Only a name that happens to be taken is worth another try.
        if (attempt >= 8 || !QFileInfo::exists(path))
            return created.error();
    }
}

Status ReplacingFile::append(std::span<const uint8_t> data)
{
    if (Status s = m_file->writeAt(m_size, data); !s.ok())
        return s;
    m_size += int64_t(data.size());
    return {};
}

Status ReplacingFile::commit()
{
    m_file.reset(); // a file must be closed before Windows renames it
    if (Status s = m_files.rename(m_temporary, m_target); !s.ok())
        return s;
    m_committed = true;
    return {};
}

} // namespace obscurion
