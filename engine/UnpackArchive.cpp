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

// Shared by the length check and the marker check, so a file too short to hold a self-decryptor
// and one without the marker give the same error.
EngineError notAnArchive()
{
    return {ErrorNumber::BadFileFormat,
            QStringLiteral("not a self-decrypting archive of this program")};
}

/// Whether the self-decryptor at the start of the file marks it as an archive of the
/// format this program reads, whichever build made it.
Status checkArchiveMarker(RandomAccessFile &file)
{
    // Only the bytes before the payload are searched. The buffer is cut to the count actually
    // read, so after a short read the marker is not looked for in the zeros that filled the rest.
    std::vector<uint8_t> head(PayloadOffset);
    Result<int64_t> got = file.readAt(0, head);
    if (!got.ok())
        return got.error();
    head.resize(size_t(got.value()));
    const std::optional<uint32_t> version = archiveFormatVersion(head);
    if (!version)
        return notAnArchive();
    // A marker with another version gets its own message, with the number in it, so the user can
    // tell an archive of another format from a file that is no archive.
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
    // The side is required by the overload that does the work and is dropped here; the returned
    // status is the same.
    UnpackSide side;
    return UnpackArchive(archive, output, password, stub, context, side);
}

namespace {

/// An archive opened, recognised and its key made, ready to be decrypted.
struct OpenedArchive
{
    // Owns the open file: whoever decrypts must keep this struct alive until the copy has ended.
    OpenedFile file;
    int64_t payloadLength = 0;
    QByteArray key;
};

// The checks run before the key is made, so a bad stub, password or file is refused without the
// strengthening.
Result<OpenedArchive> openArchive(const QString &archive, const QByteArray &password,
                                  std::span<const uint8_t> stub, EngineContext &context)
{
    if (Status s = checkStubImage(stub); !s.ok())
        return s.error();
    if (Status s = checkPassword(password); !s.ok())
        return s.error();
    Result<OpenedFile> opened = openWithLength(context.files, archive, OpenMode::Read);
    if (!opened.ok())
        return opened.error();
    // Keeps the subtraction below from going negative. A file of exactly PayloadOffset bytes
    // passes and has a payload of 0 bytes; one with 10 bytes more has a payload of 10.
    if (opened.value().length < PayloadOffset)
        return notAnArchive();
    if (Status s = checkArchiveMarker(*opened.value().file); !s.ok())
        return s.error();
    const int64_t length = opened.value().length - PayloadOffset;
    // The self-decryptor reads no more of a password than this, so neither does its twin.
    QByteArray key = strengthenShowingProgress(password.left(MaxArchivePasswordLength),
                                               context.progress, QStringLiteral("Loading File..."));
    return OpenedArchive{std::move(opened.value()), length, std::move(key)};
}

} // namespace

Status UnpackArchive(const QString &archive, const QString &output, const QByteArray &password,
                     std::span<const uint8_t> stub, EngineContext context, UnpackSide &failedSide)
{
    // The side is set before the steps it covers, so an early return already carries the right
    // one. It is left at Output on success too, so it means something only with a failure.
    failedSide = UnpackSide::Output;
    if (sameFile(archive, output))
        return EngineError{ErrorNumber::InvalidArgument,
                           QStringLiteral("the output is the archive itself; nothing was "
                                          "written (choose another output name)")};
    // A device, a pipe or a link in the output's place would be replaced by a file.
    if (std::optional<EngineError> refused = context.files.refusedAsTarget(output))
        return *refused;
    // Covers the stub and password checks as well as the archive's own, since openArchive makes
    // them all.
    failedSide = UnpackSide::Archive;
    Result<OpenedArchive> opened = openArchive(archive, password, stub, context);
    if (!opened.ok())
        return opened.error();
    // A reference into `opened`, which must therefore outlive the copy.
    RandomAccessFile &source = *opened.value().file.file;
    const int64_t length = opened.value().payloadLength;

    ReplacingFile target(context.files, output, archive);
    if (Status s = target.open(); !s.ok()) {
        failedSide = UnpackSide::Output;
        return s;
    }
    const Keystream stream(opened.value().key, length);
    if (!stream.ok())
        return outOfMemory();
    CopySide side;
    // A status that is not ok returns before commit(), so a partial copy never takes the output's
    // name. The copy tells which end failed: Target becomes Output, anything else Archive.
    if (Status s =
            copyThroughKeystream(source, PayloadOffset, length, stream, target, context, side);
        !s.ok()) {
        failedSide = side == CopySide::Target ? UnpackSide::Output : UnpackSide::Archive;
        return s;
    }

    ProgressObserver &progress = context.progress;
    progress.status(QStringLiteral("Saving file..."));
    // The answer is not looked at: once the whole payload is copied, a stop asked for here does
    // not keep the output from being saved.
    progress.poll();
    // Still Archive from the opening and the copy; the second refusal and a failed commit()
    // concern the output.
    failedSide = UnpackSide::Output;
    // Whatever took the output's name meanwhile is not replaced either.
    if (std::optional<EngineError> refused = context.files.refusedAsTarget(output))
        return *refused;
    return target.commit();
}

// Shares openArchive and the copy with the overload for a file, but has no output path to check
// and no commit(): the sink receives the bytes directly.
Status UnpackArchive(const QString &archive, const ByteSink &sink, const QByteArray &password,
                     std::span<const uint8_t> stub, EngineContext context, UnpackSide &failedSide)
{
    failedSide = UnpackSide::Archive;
    Result<OpenedArchive> opened = openArchive(archive, password, stub, context);
    if (!opened.ok())
        return opened.error();
    const Keystream stream(opened.value().key, opened.value().payloadLength);
    if (!stream.ok())
        return outOfMemory();
    CopySide side;
    const Status s =
        copyThroughKeystream(*opened.value().file.file, PayloadOffset, opened.value().payloadLength,
                             stream, sink, context, side);
    // Until here the side is Archive, which also covers a failed opening or keystream; only a
    // failure at the copy's Target end turns it to Output.
    if (s.failed())
        failedSide = side == CopySide::Target ? UnpackSide::Output : UnpackSide::Archive;
    return s;
}

} // namespace obscurion
