// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineSteps.h"

#include "PasStrength.h"
#include "RecoverFile.h"

namespace obscurion {

// Steps shared by the engines: refusing an empty password, opening a file together with its
// length, and flushing or strengthening a key while the observer is kept informed. Failures come
// back as values, so callers test each result before going on.
EngineError outOfMemory()
{
    return {ErrorNumber::OutOfMemory, QStringLiteral("Out of memory")};
}

Status checkPassword(const QByteArray &password)
{
    if (password.isEmpty())
        return EngineError{ErrorNumber::InvalidArgument, QStringLiteral("The password is empty.")};
    return {};
}

Result<OpenedFile> openWithLength(FileSystem &files, const QString &path, OpenMode mode)
{
    Result<std::unique_ptr<RandomAccessFile>> opened = files.open(path, mode);
    if (!opened.ok())
        return opened.error();
    Result<int64_t> size = opened.value()->size();
    if (!size.ok())
        return size.error();
    return OpenedFile{std::move(opened.value()), size.value()};
}

Result<OpenedFile> openWholeFile(FileSystem &files, const QString &path)
{
    Result<OpenedFile> opened = openWithLength(files, path, OpenMode::Read);
    // Only a file that opened can be looked up; an open error falls through and is returned as it
    // is.
    if (opened.ok() && findPendingRun(files, *opened.value().file))
        return interruptedRunError();
    return opened;
}

Status flushShowingProgress(RandomAccessFile &file, int64_t from, int64_t to,
                            ProgressObserver &progress, SecondWatch &watch, JobKind kind)
{
    constexpr int64_t FlushRange = int64_t(16) << 20;
    const int64_t total = to - from;
    progress.phase(EnginePhase::Flushing, 0, total);
    // Writing is started for the whole range at once, so the waits below mostly follow progress
    // already under way.
    if (Status s = file.startWriting(from, total); !s.ok())
        return s;
    for (int64_t at = from; at < to;) {
        // A range of 40 MiB is waited for as 16, 16 and 8 MiB, giving the observer a turn after
        // each.
        const int64_t n = std::min(FlushRange, to - at);
        if (Status s = file.waitWritten(at, n); !s.ok())
            return s;
        at += n;
        // Limits the updates to changes of the watch, while poll() runs on every pass. Both
        // answers are dropped, so a stop request does not cut the flush short.
        if (watch.changed())
            (void)progress.update(at - from, total, kind);
        (void)progress.poll();
    }
    // What the file system keeps about the file, and whatever the ranges left.
    if (Status s = file.sync(); !s.ok())
        return s;
    (void)progress.poll();
    return {};
}

QByteArray strengthenShowingProgress(const QByteArray &password, ProgressObserver &progress,
                                     const QString &loadingText)
{
    const QByteArray key = PasStrength(password, [&](const QString &text) {
        progress.status(text);
        progress.poll();
    });
    progress.status(loadingText);
    progress.poll();
    return key;
}

} // namespace obscurion
