// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecoverFile.h"

#include "EngineSteps.h"
#include "InPlaceRun.h"
#include "Keystream.h"
#include "RuntimeRandom.h"
#include "SectorChecksum.h"

#include <QDir>
#include <QFileInfo>

namespace obscurion {

namespace {

// Finds files that an interrupted run left partly changed and finishes or undoes the run on one of
// them. Files are matched to journal entries by durable identity, not by path, so a renamed file
// is still found. Recovery takes the journal over, checks entry, length, password and samples, and
// only then changes the file. The file's entry is dropped last, after the flush, because until
// then the journal is what tells where the file stands.
std::optional<PendingRun> pendingRunFor(const std::vector<InterruptedRun> &runs,
                                        const DurableIdentity &identity)
{
    for (const InterruptedRun &run : runs)
        for (size_t i = 0; i < run.record.entries.size(); ++i)
            if (run.record.entries[i].identity == identity)
                return PendingRun{run.journalPath, run.record, i};
    return std::nullopt;
}

/// A journal of this path that is of another file now (replaced, or restored from a copy).
std::optional<QString> journalOfOtherFile(const std::vector<InterruptedRun> &runs,
                                          const QString &path)
{
    // Entries are compared by absolute path, so the given path is brought to the same form first.
    const QString absolute = absoluteJournalPath(path);
    for (const InterruptedRun &run : runs)
        for (const JournalEntry &e : run.record.entries)
            if (e.path == absolute)
                return run.journalPath;
    return std::nullopt;
}

} // namespace

EngineError interruptedRunError()
{
    return {ErrorNumber::InterruptedRun,
            QStringLiteral("an interrupted run left this file partly encrypted; finish it with "
                           "\"obscurion-cli recover\" or undo it with \"obscurion-cli recover "
                           "--undo\" (or Encrypt/Decrypt in the window)")};
}

std::optional<PendingRun> findPendingRun(FileSystem &files, RandomAccessFile &file,
                                         const QString &folder)
{
    // The runs first: there are none nearly always, and then the file's identity, two system
    // calls for every file of a folder, is not needed.
    const std::vector<InterruptedRun> runs = findInterruptedRuns(files, folder);
    if (runs.empty())
        return std::nullopt;
    const std::optional<DurableIdentity> identity = file.durableIdentity();
    // Without an identity no entry can be matched, so the answer is the same as for no run.
    if (!identity)
        return std::nullopt;
    return pendingRunFor(runs, *identity);
}

std::optional<PendingRun> pendingRunOf(const QString &path, FileSystem &files,
                                       const QString &folder)
{
    // Without the journal folder there are no runs to find, and the file need not be opened.
    if (!QFileInfo::exists(folder))
        return std::nullopt;
    Result<std::unique_ptr<RandomAccessFile>> opened = files.open(path, OpenMode::Read);
    // A file that cannot be opened also gives no run, so an empty result does not prove that none
    // is pending.
    if (!opened.ok())
        return std::nullopt;
    return findPendingRun(files, *opened.value(), folder);
}

bool hasInterruptedRun(const QString &path, FileSystem &files, const QString &folder)
{
    return pendingRunOf(path, files, folder).has_value();
}

// Drops one file's entry from its journal without touching the file. The entry index must be valid
// for the record held in the given run.
Status forgetPendingRun(const PendingRun &run, FileSystem &files)
{
    Result<std::unique_ptr<Journal>> taken = Journal::open(files, run.journalPath);
    if (!taken.ok())
        return taken.error();
    // The record is taken from the journal just opened, as the caller's copy may be older. Entries
    // are therefore matched by identity, since their positions may have shifted.
    JournalRecord record = *taken.value()->record();
    std::erase_if(record.entries, [&](const JournalEntry &e) {
        return e.identity == run.record.entries[run.entry].identity;
    });
    // A journal with no entries left is removed rather than written back empty.
    if (record.entries.empty())
        return taken.value()->remove();
    return taken.value()->write(std::move(record));
}

// Changes the file only after every check has passed, so a refusal up to and including the samples
// leaves both file and journal as they were.
Status RecoverFile(const QString &path, const QByteArray &password, RecoveryChoice choice,
                   EngineContext context, const QString &folder)
{
    if (Status s = checkPassword(password); !s.ok())
        return s;
    Result<OpenedFile> opened = openWithLength(context.files, path, OpenMode::ReadWrite);
    if (!opened.ok())
        return opened.error();
    RandomAccessFile &file = *opened.value().file;
    const int64_t length = opened.value().length;
    const std::vector<InterruptedRun> runs = findInterruptedRuns(context.files, folder);
    const std::optional<DurableIdentity> identity = file.durableIdentity();
    std::optional<PendingRun> pending =
        identity ? pendingRunFor(runs, *identity) : std::optional<PendingRun>();
    // The path serves only to choose the clearer error here; a matching path with another identity
    // is never recovered.
    if (!pending) {
        if (const std::optional<QString> other = journalOfOtherFile(runs, path))
            return EngineError{ErrorNumber::BadFileFormat,
                               QStringLiteral("the journal %1 names this path, but the file is "
                                              "another one now; the journal is left alone")
                                   .arg(QDir::toNativeSeparators(*other))};
        return EngineError{ErrorNumber::FileNotFound,
                           QStringLiteral("no interrupted run is known for this file")};
    }
    // Take the journal over; a run that holds it is not interrupted after all.
    Result<std::unique_ptr<Journal>> taken = Journal::open(context.files, pending->journalPath);
    if (!taken.ok())
        return taken.error();
    Journal &journal = *taken.value();
    JournalRecord record = *journal.record();
    const size_t index = pending->entry;
    // The runs were listed before the journal was taken, so another process may have changed it in
    // between. The index is tested first, which keeps the lookup inside the list.
    if (index >= record.entries.size() || !(record.entries[index].identity == *identity))
        return EngineError{ErrorNumber::FileInUse, QStringLiteral("in use by another process")};
    // The keystream below is built for this length, so it has to be the one the run worked with.
    if (record.entries[index].length != length)
        return EngineError{ErrorNumber::BadFileFormat,
                           QStringLiteral("the file's length is not the one its journal "
                                          "recorded; the journal is left alone")};

    const QByteArray key =
        strengthenShowingProgress(password, context.progress, QStringLiteral("Loading File..."));
    const SectorChecksum sums(key, record.salt);
    // The check value depends on the strengthened key and the journal's salt, so a wrong password
    // is caught here, before any byte is written.
    if (sums.keyCheck() != record.keyCheck)
        return EngineError{ErrorNumber::InvalidArgument,
                           QStringLiteral("this is not the password of the interrupted run; "
                                          "nothing was changed")};
    const Keystream stream(key, length);
    if (!stream.ok())
        return outOfMemory();

    InPlaceRun run(file, path, stream, sums, journal, record, index, context);
    // The last check before writing: the file's content is compared too, not just its identity and
    // length.
    if (Status s = run.checkSamples(); !s.ok())
        return s;
    Status outcome;
    if (choice == RecoveryChoice::Finish) {
        // The region the run was working on is first brought to one state, Transformed to finish
        // or Origin to undo. Only then does the pass go on over the rest, forward or backward.
        outcome = run.settleRegion(SectorState::Transformed);
        if (outcome.ok())
            outcome = run.forward();
        // Stopped or failed, the journal still says where the file stands.
        if (!outcome.ok())
            return outcome.wasStopped() ? outcome : outcome;
        // Finishing leaves the process generator where a whole pass would: for a file of 1000
        // bytes, 1000 steps past the stream's seed. Undoing leaves it alone.
        processRandom().setState(RuntimeRandom::advance(stream.seedState(), uint64_t(length)));
    } else {
        context.progress.phase(EnginePhase::Restoring, 0, run.entry().regionEnd);
        outcome = run.settleRegion(SectorState::Origin);
        if (outcome.ok())
            outcome = run.backward();
        if (!outcome.ok())
            return outcome;
    }
    // The flush must succeed before the entry goes. If the journal were dropped first, a power cut
    // could leave a half-written file with no record of it.
    if (Status s = flushShowingProgress(file, run.entry().regionBegin, run.entry().regionEnd,
                                        context.progress, run.watch(), JobKind::Cipher);
        !s.ok())
        return s;
    // The file is whole; the journal keeps the other files of its run, if any.
    record.entries.erase(record.entries.begin() + ptrdiff_t(index));
    if (record.entries.empty())
        return journal.remove();
    return journal.write(std::move(record));
}

} // namespace obscurion
