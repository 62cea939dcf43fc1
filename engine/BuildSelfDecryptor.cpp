// SPDX-License-Identifier: GPL-3.0-or-later
#include "BuildSelfDecryptor.h"

#include "EngineSteps.h"
#include "KeystreamCopy.h"

namespace obscurion {

// Builds an archive by writing the stub image and then the source's bytes, run through the
// keystream, into a replacing file that is committed last. The checks and the opening of the
// source come before the archive is opened, so a bad stub, an empty password or an unreadable
// source ends the call with no output begun. The build tests the password only for being empty;
// control codes and length are settled by the caller with the helpers here.
Result<QByteArray> checkedArchivePassword(const QByteArray &codes)
{
    for (const char c : codes) {
        // Plain char may be signed: code 233 would then read as -23, fall below 32 and be refused.
        // As uint8_t it stays 233 and passes.
        const auto code = uint8_t(c);
        if (code < 32 || code == 127)
            return EngineError{ErrorNumber::InvalidArgument,
                               QStringLiteral("The password has a control character (a code "
                                              "below 32, or 127), which the password box of a "
                                              "self-decrypting archive cannot take: the archive "
                                              "could not be opened by itself. Choose a password "
                                              "without control characters for an archive.")};
    }
    return codes;
}

QString archivePathFor(const QString &sourcePath)
{
    return sourcePath + QStringLiteral(".exe");
}

QString longArchivePasswordText()
{
    return QStringLiteral("Password is too long. Self-Decrypting archives cannot have passwords "
                          "longer than %1 characters. The password will be truncated.")
        .arg(MaxArchivePasswordLength);
}

Status checkStubImage(std::span<const uint8_t> stub)
{
    // The payload is appended right behind the stub, so a stub of another size would move it away
    // from PayloadOffset.
    if (int64_t(stub.size()) != PayloadOffset)
        return EngineError{ErrorNumber::BadFileFormat,
                           QStringLiteral("The self-decryptor image is missing or damaged.")};
    return {};
}

Status BuildSelfDecryptor(const QString &path, const QByteArray &password,
                          std::span<const uint8_t> stub, EngineContext context)
{
    CopySide failedFile;
    return BuildSelfDecryptor(path, password, stub, context, failedFile);
}

Status BuildSelfDecryptor(const QString &path, const QByteArray &password,
                          std::span<const uint8_t> stub, EngineContext context,
                          CopySide &failedFile)
{
    // Set before the first check, so a bad stub or an empty password is also reported as Source.
    failedFile = CopySide::Source;
    if (Status s = checkStubImage(stub); !s.ok())
        return s;
    if (Status s = checkPassword(password); !s.ok())
        return s;
    ProgressObserver &progress = context.progress;
    Result<OpenedFile> opened = openWholeFile(context.files, path);
    if (!opened.ok())
        return opened.error();
    RandomAccessFile &source = *opened.value().file;
    const int64_t length = opened.value().length;
    // Strengthening waits until the source is open, so a missing file is reported without that
    // work.
    const QByteArray key =
        strengthenShowingProgress(password, progress, QStringLiteral("Loading File..."));

    // From here a failure counts against the archive, running out of memory for the keystream
    // included.
    failedFile = CopySide::Target;
    ReplacingFile archive(context.files, archivePathFor(path), path);
    if (Status s = archive.open(); !s.ok())
        return s;
    if (Status s = archive.append(stub); !s.ok())
        return s;
    const Keystream stream(key, length);
    if (!stream.ok())
        return outOfMemory();
    CopySide failedSide;
    // The copy reads one file and writes the other, so only it can tell which side failed; its
    // answer replaces the Target set above.
    if (Status s = copyThroughKeystream(source, 0, length, stream, archive, context, failedSide);
        !s.ok()) {
        failedFile = failedSide;
        return s;
    }

    progress.status(QStringLiteral("Creating EXE file..."));
    progress.poll();
    return archive.commit();
}

} // namespace obscurion
