// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShredFile.h"

#include "BlockBuffer.h"
#include "BlockLayout.h"
#include "EngineSteps.h"
#include "RuntimeRandom.h"

namespace obscurion {

namespace {
constexpr int64_t ShredBlockSize = int64_t(4) << 20;

// The disk writes each stretch of this size while the next is made; the one before must be
// on the disk before the overwrite goes on. So the position reported is at most two
// stretches ahead of the disk, the page cache holds no more than that of the file, and the
// flush at the end has little left to do.
constexpr int64_t WriteBehindStretch = int64_t(128) << 20;

EngineError notDeleted(const EngineError &error)
{
    return {error.number, QStringLiteral("overwritten but not deleted: ") + error.description};
}

uint32_t resetState()
{
    RuntimeRandom random;
    random.reset(RuntimeRandom::ResetNumber);
    return random.state();
}
} // namespace

std::span<const uint8_t> shredPattern()
{
    static const BlockBuffer pattern = [] {
        BlockBuffer bytes(RuntimeRandom::Period);
        uint32_t state = resetState();
        for (size_t i = 0; i < bytes.size(); ++i) {
            state = RuntimeRandom::step(state);
            bytes.data()[i] = uint8_t(state >> 16);
        }
        return bytes;
    }();
    return {pattern.data(), pattern.size()};
}

Outcome<int64_t> ShredFile(const QString &path, ByteTotal &total, EngineContext context)
{
    // Through a link the target would be overwritten and only the link deleted.
    if (context.files.isSymbolicLink(path))
        return EngineError{ErrorNumber::InvalidArgument,
                           QStringLiteral("a symbolic link; nothing was changed (shred the file "
                                          "it points to by its own name)")};
    ProgressObserver &progress = context.progress;
    int64_t length = 0;
    int64_t written = 0;
    bool stopped = false;
    bool removed = false;
    {
        Result<OpenedFile> opened = openWithLength(context.files, path, OpenMode::ReadWrite);
        if (!opened.ok())
            return opened.error();
        RandomAccessFile &file = *opened.value().file;
        length = opened.value().length;

        const std::span<const uint8_t> pattern =
            length > 0 ? shredPattern() : std::span<const uint8_t>{};
        const int64_t period = RuntimeRandom::Period;
        const BlockLayout layout(length, ShredBlockSize);
        progress.phase(EnginePhase::Working, 0, length);
        SecondWatch watch(context.clock);
        while (written < length) {
            const int64_t at = written % period;
            // Blocks divide the period, so none runs past the end of the pattern.
            const int64_t n = layout.nextEnd(written) - written;
            if (Status s = file.writeAt(written, pattern.subspan(size_t(at), size_t(n))); !s.ok())
                return s.error();
            written += n;
            if (written % WriteBehindStretch == 0) {
                const int64_t stretch = written - WriteBehindStretch;
                if (Status s = file.startWriting(stretch, WriteBehindStretch); !s.ok())
                    return s.error();
                if (stretch > 0) {
                    if (Status s =
                            file.waitWritten(stretch - WriteBehindStretch, WriteBehindStretch);
                        !s.ok())
                        return s.error();
                }
            }
            if ((watch.changed() && progress.update(written, length, JobKind::Shred)) ||
                progress.poll()) {
                stopped = true;
                break;
            }
        }
        if (written > 0) {
            progress.phase(EnginePhase::Flushing, written, length);
            if (Status s = file.sync(); !s.ok())
                return s.error();
        }
        // Deleted through the handle that overwrote it where the system can, so no other
        // program can open it between the close and the delete.
        Result<bool> marked = file.removeWhenClosed();
        if (!marked.ok())
            return notDeleted(marked.error());
        removed = marked.value();
    }
    processRandom().setState(RuntimeRandom::advance(resetState(), uint64_t(written)));
    progress.phase(EnginePhase::Finishing, written, length);

    if (!removed) {
        if (Status s = context.files.remove(path); !s.ok())
            return notDeleted(s.error());
    }
    if (Status s = total.add(length); !s.ok())
        return s.error();
    return stopped ? Outcome<int64_t>::stopped(length) : Outcome<int64_t>(length);
}

} // namespace obscurion
