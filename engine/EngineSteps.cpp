// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineSteps.h"

#include "PasStrength.h"
#include "RecoverFile.h"

namespace obscurion {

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
    if (opened.ok() && findPendingRun(files, *opened.value().file))
        return interruptedRunError();
    return opened;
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
