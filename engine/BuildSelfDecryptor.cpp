// SPDX-License-Identifier: GPL-3.0-or-later
#include "BuildSelfDecryptor.h"

#include "KeystreamCopy.h"
#include "PasStrength.h"

namespace obscurion {

QString archivePathFor(const QString &sourcePath)
{
    return sourcePath + QStringLiteral(".exe");
}

Status BuildSelfDecryptor(const QString &path, const QByteArray &password,
                          std::span<const uint8_t> stub, EngineContext context)
{
    if (int64_t(stub.size()) != PayloadOffset)
        return EngineError{ErrorNumber::BadFileFormat,
                           QStringLiteral("The self-decryptor image is missing or damaged.")};
    ProgressObserver &progress = context.progress;
    Result<std::unique_ptr<RandomAccessFile>> opened = context.files.open(path, OpenMode::Read);
    if (!opened.ok())
        return opened.error();
    RandomAccessFile &source = *opened.value();
    Result<int64_t> size = source.size();
    if (!size.ok())
        return size.error();
    const int64_t length = size.value();

    const QByteArray key = PasStrength(password, [&](const QString &text) {
        progress.status(text);
        progress.poll();
    });
    progress.status(QStringLiteral("Loading File..."));
    progress.poll();

    ReplacingFile archive(context.files, archivePathFor(path));
    if (Status s = archive.open(); !s.ok())
        return s;
    if (Status s = archive.append(stub); !s.ok())
        return s;
    const Keystream stream(key, length);
    CopySide failedSide;
    if (Status s = copyThroughKeystream(source, 0, length, stream, archive, context, failedSide);
        !s.ok())
        return s;

    progress.status(QStringLiteral("Creating EXE file..."));
    progress.poll();
    return archive.commit();
}

} // namespace obscurion
