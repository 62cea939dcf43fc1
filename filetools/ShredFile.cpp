// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShredFile.h"

#include "BlockBuffer.h"
#include "BlockLayout.h"
#include "EngineSteps.h"
#include "RuntimeRandom.h"

#include <QFileInfo>
#include <QRandomGenerator>

namespace obscurion {

namespace {
constexpr int64_t ShredBlockSize = int64_t(4) << 20;

// The disk writes each stretch of this size while the next is made; the one before must be
// on the disk before the overwrite goes on. So the position reported is at most two
// stretches ahead of the disk, the page cache holds no more than that of the file, and the
// flush at the end has little left to do.
constexpr int64_t WriteBehindStretch = int64_t(128) << 20;

// Tries at a random name before the file is deleted under its own.
constexpr int RenameTries = 8;

/// The bytes are overwritten all the same: an access failure here is no read-only file, so
/// the read-only hint would mislead.
EngineError notDeleted(EngineError error)
{
    if (error.number == ErrorNumber::PathFileAccess)
        error.number = ErrorNumber::PermissionDenied;
    error.description = QStringLiteral("overwritten but not deleted: ") + error.description;
    return error;
}

uint32_t resetState()
{
    RuntimeRandom random;
    random.reset(RuntimeRandom::ResetNumber);
    return random.state();
}

/// Gives the file a random name of the same length in its folder; its own name where no
/// free name was found or the folder refuses (the deletion then reports why).
QString hideName(FileSystem &files, const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    if (name.isEmpty())
        return path;
    const QString folder = path.chopped(name.size());
    for (int attempt = 0; attempt < RenameTries; ++attempt) {
        const QString hidden = folder + randomFileName(name.size());
        if (hidden == path)
            continue;
        const Status renamed = files.renameWithoutReplacing(path, hidden);
        if (renamed.ok())
            return hidden;
        if (renamed.error().number != ErrorNumber::FileExists)
            break;
    }
    return path;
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

QString randomFileName(qsizetype length)
{
    static constexpr char Characters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr int Count = int(sizeof Characters) - 1;
    QString name(length, Qt::Uninitialized);
    for (QChar &c : name)
        c = QLatin1Char(Characters[QRandomGenerator::system()->bounded(Count)]);
    return name;
}

Outcome<int64_t> ShredFile(const QString &path, ByteTotal &total, EngineContext context)
{
    ShredDetails details;
    return ShredFile(path, total, context, details);
}

Outcome<int64_t> ShredFile(const QString &path, ByteTotal &total, EngineContext context,
                           ShredDetails &details)
{
    details = {path, false};
    // Through a link the target would be overwritten and only the link deleted.
    if (context.files.isSymbolicLink(path))
        return EngineError{ErrorNumber::InvalidArgument,
                           QStringLiteral("a symbolic link; nothing was changed (shred the file "
                                          "it points to by its own name)")};
    ProgressObserver &progress = context.progress;
    SecondWatch watch(context.clock);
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
        int64_t onDisk = 0;
        progress.phase(EnginePhase::Working, 0, length);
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
                    onDisk = stretch;
                }
            }
            if ((watch.changed() && progress.update(written, length, JobKind::Shred)) ||
                progress.poll()) {
                stopped = true;
                break;
            }
        }
        if (written > 0) {
            if (Status s =
                    flushShowingProgress(file, onDisk, written, progress, watch, JobKind::Shred);
                !s.ok())
                return s.error();
        }
        details.overwritten = true;
        // Deleted through the handle that overwrote it where the system can, so no other
        // program can open it between the close and the delete.
        Result<bool> marked = file.removeWhenClosed();
        if (!marked.ok())
            return notDeleted(marked.error());
        removed = marked.value();
    }
    processRandom().setState(RuntimeRandom::advance(resetState(), uint64_t(written)));
    details.overwritten = true;
    progress.phase(EnginePhase::Finishing, written, length);

    if (!removed) {
        details.nameNow = hideName(context.files, path);
        (void)progress.poll();
        if (Status s = context.files.remove(details.nameNow); !s.ok())
            return notDeleted(s.error());
    }
    if (Status s = total.add(length); !s.ok())
        return s.error();
    return stopped ? Outcome<int64_t>::stopped(length) : Outcome<int64_t>(length);
}

} // namespace obscurion
