// SPDX-License-Identifier: GPL-3.0-or-later
// Steps every engine begins with.
#pragma once

#include "FileAccess.h"
#include "Progress.h"

#include <QByteArray>

namespace obscurion {

struct OpenedFile
{
    std::unique_ptr<RandomAccessFile> file;
    int64_t length = 0;
};

/// The failure of a buffer or table the system had no memory for.
EngineError outOfMemory();

/// Refuses an empty password before anything is opened or written: with no key the cipher
/// would leave the bytes as they are and call it done.
Status checkPassword(const QByteArray &password);

/// Opens a file and takes its length.
Result<OpenedFile> openWithLength(FileSystem &files, const QString &path, OpenMode mode);

/// Opens a file to read it whole, as checksum and archive do; a file that an interrupted
/// in-place run left partly done is refused (it would be read as if it were whole).
Result<OpenedFile> openWholeFile(FileSystem &files, const QString &path);

/// Waits until [from, to) of the file is on the disk, range by range, reporting the bytes
/// flushed of the phase's own total; the stop answers are not taken (the file is done), and
/// a Pause holds between two ranges.
Status flushShowingProgress(RandomAccessFile &file, int64_t from, int64_t to,
                            ProgressObserver &progress, SecondWatch &watch, JobKind kind);

/// Strengthens the password, showing its progress, then shows `loadingText`; the window's
/// events run after each text.
QByteArray strengthenShowingProgress(const QByteArray &password, ProgressObserver &progress,
                                     const QString &loadingText);

} // namespace obscurion
