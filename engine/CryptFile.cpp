// SPDX-License-Identifier: GPL-3.0-or-later
#include "CryptFile.h"

#include "EngineSteps.h"
#include "InPlaceRun.h"
#include "Journal.h"
#include "Keystream.h"
#include "RecoverFile.h"
#include "RuntimeRandom.h"
#include "SectorChecksum.h"
#include "StorageFacts.h"

#include <QDir>
#include <QRandomGenerator>

namespace obscurion {

namespace {

/// The origin checksums of the sample sectors, read before anything is written.
Result<std::vector<JournalSample>> takeSamples(RandomAccessFile &file, const SectorChecksum &sums,
                                               int64_t length, int64_t region)
{
    std::vector<JournalSample> samples;
    uint8_t sector[JournalSectorSize];
    for (int64_t offset : journalSampleOffsets(length, region)) {
        // The last sector may be short: the count is cut to what is left before the end of the
        // file.
        const int64_t n = std::min(JournalSectorSize, length - offset);
        Result<int64_t> got = file.readAt(offset, std::span(sector, size_t(n)));
        if (!got.ok())
            return got.error();
        // Fewer bytes than the known length promises mean that the file shrank after it was
        // opened.
        if (got.value() != n)
            return EngineError{ErrorNumber::DeviceIo,
                               QStringLiteral("The file changed while it was being encrypted.")};
        samples.push_back({offset, sums.of(offset, std::span(sector, size_t(n)))});
    }
    return samples;
}

} // namespace

QString absoluteJournalPath(const QString &path)
{
    // Recovery may be started from another working directory, where a relative path would name a
    // different file.
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

EngineError partlyEncrypted(const EngineError &cause, const EngineError &restore,
                            const QString &path)
{
    // The cause's number is kept, so callers still see the original kind of failure. Passing all
    // three texts to one arg() call keeps a percent sign in a description or path from being taken
    // as a placeholder.
    return {cause.number,
            QStringLiteral("%1; putting the file back failed too (%2), so it is partly "
                           "encrypted. Its journal can finish or undo the run once the cause "
                           "is gone: obscurion-cli recover \"%3\" (or recover --undo).")
                .arg(cause.description, restore.description, QDir::toNativeSeparators(path))};
}

namespace {} // namespace

Status CryptFile(const QString &path, const QByteArray &password, EngineContext context)
{
    if (Status s = checkPassword(password); !s.ok())
        return s;
    Result<OpenedFile> opened = openWithLength(context.files, path, OpenMode::ReadWrite);
    if (!opened.ok())
        return opened.error();
    RandomAccessFile &file = *opened.value().file;
    // Checked before the key is made: a file with an unfinished run must be finished or undone
    // first, and that refusal need not wait for the strengthening.
    if (findPendingRun(context.files, file))
        return interruptedRunError();
    const QByteArray key =
        strengthenShowingProgress(password, context.progress, QStringLiteral("Loading File..."));
    return rewriteInPlace(file, path, opened.value().length, key, context);
}

// Shared by CryptFile() and CryptBatch::add(). The caller has already strengthened the key, looked
// for a pending run and measured `length` on this open file; none of that is repeated here.
Status rewriteInPlace(RandomAccessFile &file, const QString &path, int64_t length,
                      const QByteArray &key, EngineContext context)
{
    ProgressObserver &progress = context.progress;
    if (length == 0)
        return {};

    // On copy-on-write storage every rewritten byte needs new space: refused before any
    // change when the free space does not cover it.
    if (Status s = checkRewriteFits(path, length); !s.ok())
        return s;
    const Keystream stream(key, length);
    if (!stream.ok())
        return outOfMemory();
    JournalRecord record;
    // A fresh salt for each run; the checksums and the key check below both depend on it.
    for (uint8_t &b : record.salt)
        b = uint8_t(QRandomGenerator::system()->generate());
    const SectorChecksum sums(key, record.salt);
    record.keyCheck = sums.keyCheck();
    JournalEntry entry;
    entry.path = absoluteJournalPath(path);
    entry.identity = file.durableIdentity().value_or(DurableIdentity{});
    entry.length = length;
    // Has to precede run.forward(): the samples describe the original bytes, which are gone once
    // the rewrite passes them.
    Result<std::vector<JournalSample>> samples =
        takeSamples(file, sums, length, context.journalRegion);
    if (!samples.ok())
        return samples.error();
    entry.samples = std::move(samples.value());
    record.entries.push_back(std::move(entry));

    // Created after the checks that can refuse the file, so a refusal leaves no journal behind.
    Result<std::unique_ptr<Journal>> made = Journal::create(context.files, journalFolder());
    if (!made.ok())
        return made.error();
    Journal &journal = *made.value();

    InPlaceRun run(file, path, stream, sums, journal, record, 0, context);
    Status outcome = run.forward();
    if (outcome.ok()) {
        // Starts at the current region, as the run flushes its regions one at a time while it goes
        // forward. A stop or failure here is undone like one during the rewrite.
        outcome = flushShowingProgress(file, run.entry().regionBegin, length, progress, run.watch(),
                                       JobKind::Cipher);
    }
    // Done for stopped and failed runs too, counting only the bytes transformed: a run that
    // reached 3 MiB of 10 advances the state by 3 MiB.
    processRandom().setState(
        RuntimeRandom::advance(stream.seedState(), uint64_t(run.transformedUpTo())));
    if (!outcome.ok()) {
        // If the restore fails, the function returns without removing the journal, because
        // recovery needs it. A stopped outcome holds no error to read, so a stand-alone "stopped"
        // text takes its place.
        if (Status restored = run.restore(); restored.failed())
            return partlyEncrypted(outcome.failed() ? outcome.error()
                                                    : EngineError{0, QStringLiteral("stopped")},
                                   restored.error(), record.entries[0].path);
        (void)journal.remove();
        // The file is whole again, and the caller still learns whether the run was stopped or
        // failed.
        return outcome;
    }
    (void)journal.remove();
    progress.phase(EnginePhase::Finishing, length, length);
    progress.status(QStringLiteral("Saving file..."));
    // The answer is ignored: the file is already rewritten and flushed, so a stop comes too late.
    progress.poll();
    return {};
}

} // namespace obscurion
