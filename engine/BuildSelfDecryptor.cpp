// SPDX-License-Identifier: GPL-3.0-or-later
#include "BuildSelfDecryptor.h"

#include "BlockPipeline.h"
#include "Keystream.h"
#include "PasStrength.h"
#include "RuntimeRandom.h"

#include <QSaveFile>

namespace obscurion {

QString archivePathFor(const QString &sourcePath)
{
    return sourcePath + QStringLiteral(".exe");
}

namespace {

EngineError saveError(const QSaveFile &file)
{
    const int number =
        file.error() == QFileDevice::PermissionsError || file.error() == QFileDevice::OpenError
            ? ErrorNumber::PathFileAccess
            : ErrorNumber::DeviceIo;
    return {number, file.errorString()};
}

} // namespace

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

    QSaveFile archive(archivePathFor(path));
    if (!archive.open(QIODevice::WriteOnly))
        return saveError(archive);
    if (archive.write(reinterpret_cast<const char *>(stub.data()), qint64(stub.size())) !=
        qint64(stub.size()))
        return saveError(archive);

    const Keystream stream(key, length);
    BlockPipeline pipeline(
        [&source](int64_t at, std::span<uint8_t> data) { return source.readAt(at, data); },
        [&stream](int64_t at, std::span<uint8_t> data) { stream.apply(at, data); }, length,
        EngineBlockSize);
    if (!pipeline.ok())
        return EngineError{ErrorNumber::OutOfMemory, QStringLiteral("Out of memory")};
    SecondWatch watch(context.clock);
    int64_t done = 0;
    while (done < length) {
        const BlockPipeline::Block block = pipeline.next();
        if (block.error)
            return *block.error;
        const qint64 n = qint64(block.data.size());
        if (archive.write(reinterpret_cast<const char *>(block.data.data()), n) != n)
            return saveError(archive);
        done += n;
        if (watch.changed() && progress.update(done, length, JobKind::Cipher))
            return Status::stopped();
        if (progress.poll())
            return Status::stopped();
    }
    processRandom().setState(RuntimeRandom::advance(stream.seedState(), uint64_t(done)));

    progress.status(QStringLiteral("Creating EXE file..."));
    progress.poll();
    if (!archive.commit())
        return saveError(archive);
    return {};
}

} // namespace obscurion
