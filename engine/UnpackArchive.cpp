// SPDX-License-Identifier: GPL-3.0-or-later
#include "UnpackArchive.h"

#include "ArchiveMarker.h"
#include "BuildSelfDecryptor.h"
#include "EngineSteps.h"
#include "FileIdentity.h"
#include "KeystreamCopy.h"

#include <vector>

namespace obscurion {

namespace {

EngineError notAnArchive()
{
    return {ErrorNumber::BadFileFormat,
            QStringLiteral("not a self-decrypting archive of this program")};
}

/// Whether the self-decryptor at the start of the file marks it as an archive of the
/// format this program reads, whichever build made it.
Status checkArchiveMarker(RandomAccessFile &file)
{
    std::vector<uint8_t> head(PayloadOffset);
    Result<int64_t> got = file.readAt(0, head);
    if (!got.ok())
        return got.error();
    head.resize(size_t(got.value()));
    const std::optional<uint32_t> version = archiveFormatVersion(head);
    if (!version)
        return notAnArchive();
    if (*version != ArchiveFormatVersion)
        return EngineError{ErrorNumber::BadFileFormat,
                           QStringLiteral("a self-decrypting archive in a format this "
                                          "program cannot read (version %1)")
                               .arg(*version)};
    return {};
}

} // namespace

Status UnpackArchive(const QString &archive, const QString &output, const QByteArray &password,
                     std::span<const uint8_t> stub, EngineContext context)
{
    UnpackSide side;
    return UnpackArchive(archive, output, password, stub, context, side);
}

Status UnpackArchive(const QString &archive, const QString &output, const QByteArray &password,
                     std::span<const uint8_t> stub, EngineContext context, UnpackSide &failedSide)
{
    failedSide = UnpackSide::Archive;
    if (sameFile(archive, output)) {
        failedSide = UnpackSide::Output;
        return EngineError{ErrorNumber::InvalidArgument,
                           QStringLiteral("the output is the archive itself; nothing was "
                                          "written (choose another output name)")};
    }
    if (Status s = checkStubImage(stub); !s.ok())
        return s;
    if (Status s = checkPassword(password); !s.ok())
        return s;
    ProgressObserver &progress = context.progress;
    Result<OpenedFile> opened = openWithLength(context.files, archive, OpenMode::Read);
    if (!opened.ok())
        return opened.error();
    RandomAccessFile &source = *opened.value().file;
    if (opened.value().length < PayloadOffset)
        return notAnArchive();
    if (Status s = checkArchiveMarker(source); !s.ok())
        return s;
    const int64_t length = opened.value().length - PayloadOffset;
    // The self-decryptor reads no more of a password than this, so neither does its twin.
    const QByteArray key = strengthenShowingProgress(password.left(MaxArchivePasswordLength),
                                                     progress, QStringLiteral("Loading File..."));

    ReplacingFile target(context.files, output, archive);
    if (Status s = target.open(); !s.ok()) {
        failedSide = UnpackSide::Output;
        return s;
    }
    const Keystream stream(key, length);
    if (!stream.ok())
        return outOfMemory();
    CopySide side;
    if (Status s =
            copyThroughKeystream(source, PayloadOffset, length, stream, target, context, side);
        !s.ok()) {
        failedSide = side == CopySide::Target ? UnpackSide::Output : UnpackSide::Archive;
        return s;
    }

    progress.status(QStringLiteral("Saving file..."));
    progress.poll();
    if (Status s = target.commit(); !s.ok()) {
        failedSide = UnpackSide::Output;
        return s;
    }
    return {};
}

} // namespace obscurion
