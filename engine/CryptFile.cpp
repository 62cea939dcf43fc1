// SPDX-License-Identifier: GPL-3.0-or-later
#include "CryptFile.h"

#include "BlockBuffer.h"
#include "BlockPipeline.h"
#include "EngineSteps.h"
#include "Keystream.h"
#include "RuntimeRandom.h"

namespace obscurion {

namespace {

/// Applies the keystream to [0, end) of the file again, which restores what was there, as
/// far as the file still reaches.
Status undo(RandomAccessFile &file, const Keystream &stream, int64_t end)
{
    BlockBuffer buffer(size_t(std::min(end, EngineBlockSize)));
    if (end > 0 && !buffer.data())
        return outOfMemory();
    for (int64_t at = 0; at < end;) {
        const int64_t n = std::min<int64_t>(end - at, int64_t(buffer.size()));
        Result<int64_t> got = file.readAt(at, buffer.first(size_t(n)));
        if (!got.ok())
            return got.error();
        std::span<uint8_t> block = buffer.first(size_t(got.value()));
        stream.apply(at, block);
        if (Status s = file.writeAt(at, block); !s.ok())
            return s;
        if (got.value() != n)
            return EngineError{ErrorNumber::DeviceIo, QStringLiteral("The file became shorter.")};
        at += n;
    }
    return {};
}

/// The key depends on the length, so a file whose length moved under the cipher could never
/// be decrypted again.
Status checkLengthUnchanged(RandomAccessFile &file, int64_t length)
{
    Result<int64_t> now = file.size();
    if (!now.ok())
        return now.error();
    if (now.value() != length)
        return EngineError{ErrorNumber::DeviceIo,
                           QStringLiteral("The file changed while it was being encrypted.")};
    return {};
}

} // namespace

Status CryptFile(const QString &path, const QByteArray &password, EngineContext context)
{
    if (Status s = checkPassword(password); !s.ok())
        return s;
    ProgressObserver &progress = context.progress;
    Result<OpenedFile> opened = openWithLength(context.files, path, OpenMode::ReadWrite);
    if (!opened.ok())
        return opened.error();
    RandomAccessFile &file = *opened.value().file;
    const int64_t length = opened.value().length;
    const QByteArray key =
        strengthenShowingProgress(password, progress, QStringLiteral("Loading File..."));
    if (length == 0)
        return {};

    const Keystream stream(key, length);
    if (!stream.ok())
        return outOfMemory();
    BlockPipeline pipeline(
        [&file](int64_t at, std::span<uint8_t> data) { return file.readAt(at, data); },
        [&stream](int64_t at, std::span<uint8_t> data) {
            stream.apply(at, data);
            return uint64_t(0);
        },
        BlockLayout(length, EngineBlockSize));
    if (!pipeline.ok())
        return outOfMemory();

    progress.phase(EnginePhase::Working, 0, length);
    SecondWatch watch(context.clock);
    int64_t written = 0;
    Status outcome;
    while (written < length) {
        const BlockPipeline::Block block = pipeline.next();
        if (block.error) {
            outcome = *block.error;
            break;
        }
        if (Status s = file.writeAt(block.offset, block.data); !s.ok()) {
            // A failed write may have changed part of the block; put the original back.
            stream.apply(block.offset, block.data);
            (void)file.writeAt(block.offset, block.data);
            outcome = s;
            break;
        }
        written += int64_t(block.data.size());
        if (watch.changed() && progress.update(written, length, JobKind::Cipher)) {
            outcome = Status::stopped();
            break;
        }
        if (progress.poll()) {
            outcome = Status::stopped();
            break;
        }
    }
    pipeline.stop();
    if (outcome.ok())
        outcome = checkLengthUnchanged(file, length);

    processRandom().setState(RuntimeRandom::advance(stream.seedState(), uint64_t(written)));
    if (!outcome.ok()) {
        progress.phase(EnginePhase::Restoring, written, length);
        if (Status restored = undo(file, stream, written); restored.failed())
            return outcome.failed() ? outcome : restored;
        return outcome;
    }
    progress.phase(EnginePhase::Finishing, written, length);
    progress.status(QStringLiteral("Saving file..."));
    progress.poll();
    return {};
}

} // namespace obscurion
