// SPDX-License-Identifier: GPL-3.0-or-later
#include "UnpackArchive.h"

#include "BlockBuffer.h"
#include "BuildSelfDecryptor.h"
#include "Keystream.h"
#include "PasStrength.h"
#include "RuntimeRandom.h"

#include <QSaveFile>

#include <algorithm>
#include <vector>

namespace obscurion {

namespace {

EngineError notAnArchive()
{
    return {ErrorNumber::BadFileFormat,
            QStringLiteral("not a self-decrypting archive of this program")};
}

EngineError saveError(const QSaveFile &file)
{
    const int number =
        file.error() == QFileDevice::PermissionsError || file.error() == QFileDevice::OpenError
            ? ErrorNumber::PathFileAccess
            : ErrorNumber::DeviceIo;
    return {number, file.errorString()};
}

/// Whether the file starts with exactly the bytes of the stub.
Result<bool> startsWithStub(RandomAccessFile &file, std::span<const uint8_t> stub)
{
    std::vector<uint8_t> head(stub.size());
    Result<int64_t> got = file.readAt(0, head);
    if (!got.ok())
        return got.error();
    return got.value() == int64_t(stub.size()) &&
           std::equal(head.begin(), head.end(), stub.begin());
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
    if (int64_t(stub.size()) != PayloadOffset)
        return EngineError{ErrorNumber::BadFileFormat,
                           QStringLiteral("The self-decryptor image is missing or damaged.")};
    ProgressObserver &progress = context.progress;
    Result<std::unique_ptr<RandomAccessFile>> opened = context.files.open(archive, OpenMode::Read);
    if (!opened.ok())
        return opened.error();
    RandomAccessFile &source = *opened.value();
    Result<int64_t> size = source.size();
    if (!size.ok())
        return size.error();
    if (size.value() < PayloadOffset)
        return notAnArchive();
    Result<bool> recognised = startsWithStub(source, stub);
    if (!recognised.ok())
        return recognised.error();
    if (!recognised.value())
        return notAnArchive();
    const int64_t length = size.value() - PayloadOffset;

    const QByteArray key = PasStrength(password, [&](const QString &text) {
        progress.status(text);
        progress.poll();
    });
    progress.status(QStringLiteral("Loading File..."));
    progress.poll();

    QSaveFile target(output);
    if (!target.open(QIODevice::WriteOnly)) {
        failedSide = UnpackSide::Output;
        return saveError(target);
    }

    const Keystream stream(key, length);
    BlockBuffer buffer(size_t(std::min(length, EngineBlockSize)));
    if (length > 0 && !buffer.data())
        return EngineError{ErrorNumber::OutOfMemory, QStringLiteral("Out of memory")};
    SecondWatch watch(context.clock);
    int64_t done = 0;
    while (done < length) {
        // The payload starts on a page boundary, so blocks aligned in the payload are aligned
        // in the archive too.
        const int64_t n = nextBlockEnd(done, length, EngineBlockSize) - done;
        std::span<uint8_t> block = buffer.first(size_t(n));
        Result<int64_t> got = source.readAt(PayloadOffset + done, block);
        if (!got.ok())
            return got.error();
        if (got.value() != n)
            return EngineError{ErrorNumber::DeviceIo, QStringLiteral("The file became shorter.")};
        stream.apply(done, block);
        if (target.write(reinterpret_cast<const char *>(block.data()), n) != n) {
            failedSide = UnpackSide::Output;
            return saveError(target);
        }
        done += n;
        if (watch.changed() && progress.update(done, length, JobKind::Cipher))
            return Status::stopped();
        if (progress.poll())
            return Status::stopped();
    }
    processRandom().setState(RuntimeRandom::advance(stream.seedState(), uint64_t(done)));

    progress.status(QStringLiteral("Saving file..."));
    progress.poll();
    if (!target.commit()) {
        failedSide = UnpackSide::Output;
        return saveError(target);
    }
    return {};
}

} // namespace obscurion
