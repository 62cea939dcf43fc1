// SPDX-License-Identifier: GPL-3.0-or-later
#include "CryptBatch.h"

#include "BlockBuffer.h"
#include "EngineSteps.h"
#include "InPlaceRun.h"
#include "Keystream.h"
#include "RecoverFile.h"
#include "RuntimeRandom.h"
#include "SectorChecksum.h"
#include "StorageFacts.h"

#include <QRandomGenerator>

#include <map>

namespace obscurion {

namespace {

// Gathers small files in one buffer and rewrites them batch by batch, so that one journal record
// and few flushes serve many files. add() reads a file, takes checksums of its original bytes,
// transforms it in memory and queues it; writeBatch() checks the free space, writes the journal,
// rewrites the files, flushes them and reports. m_held and m_record.entries grow and are cleared
// together, so index i means the same file in both. A file above SmallFile first pushes out the
// waiting batch and then runs alone through rewriteInPlace().
constexpr int64_t BatchBytes = int64_t(8) << 20;
constexpr size_t BatchFiles = 256;
// Up to 16 files on one file system are synced singly; from 17 on, one flush of the file system
// covers them.
constexpr size_t FlushOneByOne = 16;

} // namespace

/// A small file read and transformed, waiting for its batch to be written.
struct CryptBatch::Held
{
    QString path;
    // Kept open from reading to writing, so the write reaches the file that was read even if its
    // name has since gone to another.
    std::unique_ptr<RandomAccessFile> file;
    std::span<uint8_t> data; // transformed, in the batch's buffer
    // Where this file's keystream began; writeBatch() advances it by the file's length to set the
    // process-wide random state.
    uint32_t seedState = 0;
    // Empty when the system gave none: the file is then grouped under volume 0 and not checked for
    // replacement.
    std::optional<FileIdentity> identity;
};

CryptBatch::CryptBatch(const QByteArray &password, EngineContext context)
    : m_password(password), m_context(context)
{}

// Files still held are written here, not dropped; call abandon() first to discard them. After
// finish() this does nothing, since no file is held and the journal is gone.
CryptBatch::~CryptBatch()
{
    (void)finish();
}

Status CryptBatch::startJournal()
{
    // One journal serves successive batches. The salt must be drawn before add() builds m_sums
    // from it.
    if (m_journal)
        return {};
    for (uint8_t &b : m_record.salt)
        b = uint8_t(QRandomGenerator::system()->generate());
    Result<std::unique_ptr<Journal>> made = Journal::create(m_context.files, journalFolder());
    if (!made.ok())
        return made.error();
    m_journal = std::move(made.value());
    return {};
}

std::vector<CryptBatch::Done> CryptBatch::add(const QString &path, ProgressObserver &progress)
{
    std::vector<Done> done;
    if (Status s = checkPassword(m_password); !s.ok()) {
        done.push_back({path, s});
        return done;
    }
    Result<OpenedFile> opened = openWithLength(m_context.files, path, OpenMode::ReadWrite);
    if (!opened.ok()) {
        done.push_back({path, opened.error()});
        return done;
    }
    // Transforming a file that an earlier run left half done would mix two runs, so it is refused
    // before its bytes are read.
    if (findPendingRun(m_context.files, *opened.value().file)) {
        done.push_back({path, interruptedRunError()});
        return done;
    }
    EngineContext context{progress, m_context.clock, m_context.files, m_context.journalRegion};
    // The key is made for the first file that gets this far, so a command whose files all fail to
    // open never pays for it.
    if (!m_keyMade) {
        m_key = strengthenShowingProgress(m_password, progress, QStringLiteral("Loading File..."));
        m_keyMade = true;
    }
    const int64_t length = opened.value().length;
    if (length == 0) {
        done.push_back({path, Status()});
        return done;
    }
    if (length > SmallFile) {
        // The files before it end first, so the results keep their order; their buffer goes
        // back to the system while the large file has its own.
        done = writeBatch();
        m_buffer = BlockBuffer(0);
        done.push_back({path, rewriteInPlace(*opened.value().file, path, length, m_key, context)});
        return done;
    }
    // With 7.5 MiB held, a file of 0.75 MiB would reach 8.25 MiB, so the batch is written first. A
    // small file has at most 1 MiB and fits the emptied buffer.
    if (m_bufferUsed + length > BatchBytes)
        done = writeBatch();
    if (!m_buffer.data()) {
        m_buffer = BlockBuffer(size_t(BatchBytes));
        if (!m_buffer.data()) {
            done.push_back({path, outOfMemory()});
            return done;
        }
    }

    auto held = std::make_unique<Held>();
    held->path = path;
    held->identity = opened.value().file->identity();
    // m_bufferUsed moves on only once the file is queued, so after any early return below the next
    // file reuses this space.
    held->data = std::span<uint8_t>(m_buffer.data() + m_bufferUsed, size_t(length));
    std::span<uint8_t> data = held->data;
    Result<int64_t> got = opened.value().file->readAt(0, data);
    if (!got.ok() || got.value() != length) {
        done.push_back({path, got.ok() ? EngineError{ErrorNumber::DeviceIo,
                                                     QStringLiteral("The file changed while it "
                                                                    "was being encrypted.")}
                                       : got.error()});
        return done;
    }
    if (Status s = startJournal(); !s.ok()) {
        done.push_back({path, s});
        return done;
    }
    if (!m_sums)
        m_sums.emplace(m_key, m_record.salt);
    const SectorChecksum &sums = *m_sums;
    m_record.keyCheck = sums.keyCheck();
    JournalEntry entry;
    entry.path = absoluteJournalPath(path);
    entry.identity = opened.value().file->durableIdentity().value_or(DurableIdentity{});
    entry.length = length;
    entry.regionEnd = length;
    // Rounded up: a last partial sector gets a checksum of its own.
    entry.sums.resize(size_t((length + JournalSectorSize - 1) / JournalSectorSize));
    // Must come before stream.apply(), which overwrites the only copy of the original bytes in
    // memory.
    sums.ofSectors(0, data, entry.sums);
    const Keystream stream(m_key, length);
    if (!stream.ok()) {
        done.push_back({path, outOfMemory()});
        return done;
    }
    stream.apply(0, data);
    held->seedState = stream.seedState();
    held->file = std::move(opened.value().file);
    // An estimate: up to three UTF-8 bytes for each UTF-16 unit of the path and eight for each
    // checksum. A path of 40 units with 10 checksums counts 128 + 120 + 80 = 328. It is taken
    // before the entry is moved away.
    m_recordBytes += 128 + entry.path.size() * 3 + int64_t(entry.sums.size()) * 8;
    m_record.entries.push_back(std::move(entry));
    m_bufferUsed += length;
    m_held.push_back(std::move(held));
    // Stopping at half a journal slot leaves room for the estimate to be short and for the entry
    // that crossed the limit.
    if (m_held.size() >= BatchFiles || m_recordBytes >= JournalSlotSize / 2) {
        std::vector<Done> written = writeBatch();
        done.insert(done.end(), written.begin(), written.end());
    }
    return done;
}

void CryptBatch::refuseWhatCannotFit(std::vector<std::optional<EngineError>> &failures) const
{
    // On copy-on-write storage the batch's files take new space as they are rewritten: the
    // files of each file system together must fit in its free space.
    std::map<uint64_t, std::vector<size_t>> systems;
    for (size_t i = 0; i < m_held.size(); ++i)
        systems[m_held[i]->identity ? m_held[i]->identity->volume : 0].push_back(i);
    for (const auto &[volume, members] : systems) {
        // The first member's path stands for its whole file system. Where no facts can be had,
        // nothing is refused.
        std::optional<StorageFacts> facts = storageFactsOf(m_held[members.front()]->path);
        if (!facts)
            continue;
        int64_t bytes = 0;
        for (size_t i : members)
            bytes += int64_t(m_held[i]->data.size());
        facts->allocatedBytes = -1; // holes are each file's own; none in so small files
        const Status fits = checkRewriteFits(*facts, bytes);
        // The files of a file system are refused together, even if some of them would fit alone.
        if (fits.failed())
            for (size_t i : members)
                failures[i] = fits.error();
    }
}

std::vector<CryptBatch::Done> CryptBatch::writeBatch()
{
    std::vector<Done> done;
    if (m_held.empty())
        return done;
    // One slot for each held file. A filled slot keeps the file out of the steps that follow, and
    // the first error recorded is the one reported.
    std::vector<std::optional<EngineError>> failures(m_held.size());
    refuseWhatCannotFit(failures);
    // The journal names every file of the batch, with the checksums of all its sectors,
    // before any of them is written.
    JournalRecord record = m_record;
    // Refused files are left out, since the journal should name only files that are about to be
    // written.
    record.entries.clear();
    for (size_t i = 0; i < m_held.size(); ++i)
        if (!failures[i])
            record.entries.push_back(m_record.entries[i]);
    // m_journal exists here because add() queues a file only after startJournal() succeeded. If
    // this write fails, no file has been touched and those without an error take the journal's.
    const Status journalled = m_journal->write(std::move(record));
    if (!journalled.ok()) {
        for (auto &f : failures)
            if (!f)
                f = journalled.error();
    } else {
        for (size_t i = 0; i < m_held.size(); ++i) {
            Held &h = *m_held[i];
            if (failures[i])
                continue;
            // Time has passed since add() read the file; a length changed meanwhile would make the
            // held bytes wrong for it.
            Result<int64_t> size = h.file->size();
            if (!size.ok() || size.value() != int64_t(h.data.size())) {
                failures[i] = size.ok() ? EngineError{ErrorNumber::DeviceIo,
                                                      QStringLiteral("The file changed while it "
                                                                     "was being encrypted.")}
                                        : size.error();
                continue;
            }
            if (Status s = h.file->writeAt(0, h.data); !s.ok()) {
                // Put back what a failed write may have changed.
                Keystream(m_key, int64_t(h.data.size())).apply(0, h.data);
                (void)h.file->writeAt(0, h.data);
                failures[i] = s.error();
            }
        }
        // One flush for each file system the batch touched; a few files are flushed one by
        // one instead, since a file system's flush also waits for every other program's
        // writes to it.
        std::map<uint64_t, std::vector<size_t>> systems;
        // Files that failed are grouped too, so bytes put back after a failed write are flushed as
        // well.
        for (size_t i = 0; i < m_held.size(); ++i)
            systems[m_held[i]->identity ? m_held[i]->identity->volume : 0].push_back(i);
        for (const auto &[volume, members] : systems) {
            const bool oneByOne = members.size() <= FlushOneByOne;
            // Declared outside the inner loop on purpose: after a file system flush by the first
            // member, its result carries over to all the others.
            Status flushed;
            for (size_t i : members) {
                if (oneByOne)
                    flushed = m_held[i]->file->sync();
                else if (i == members.front())
                    flushed = m_held[i]->file->syncFileSystem();
                if (!flushed.ok() && !failures[i])
                    failures[i] =
                        partlyEncrypted(flushed.error(), flushed.error(), m_held[i]->path);
            }
        }
    }
    for (size_t i = 0; i < m_held.size(); ++i) {
        Held &h = *m_held[i];
        // Compares what the path names now with what was opened; a file renamed over it would
        // otherwise be reported as encrypted.
        if (!failures[i] && h.identity && fileIdentity(h.path) != h.identity)
            failures[i] = EngineError{
                ErrorNumber::DeviceIo,
                QStringLiteral("The file was replaced while it was being encrypted; the work "
                               "went into the file that had this name before.")};
        // Each success overwrites the state, so the last successful file of the batch decides it.
        if (!failures[i])
            processRandom().setState(RuntimeRandom::advance(h.seedState, uint64_t(h.data.size())));
        done.push_back({h.path, failures[i] ? Status(*failures[i]) : Status()});
    }
    // Destroying the entries releases the open files. The buffer, key and salt stay for the next
    // batch.
    m_held.clear();
    m_record.entries.clear();
    m_bufferUsed = 0;
    m_recordBytes = 0;
    return done;
}

void CryptBatch::abandon()
{
    // Emptied before finish(), whose writeBatch() then finds nothing to write, so only the journal
    // is left to end.
    m_held.clear();
    m_record.entries.clear();
    m_bufferUsed = 0;
    m_recordBytes = 0;
    (void)finish();
}

std::vector<CryptBatch::Done> CryptBatch::finish()
{
    std::vector<Done> done = writeBatch();
    bool allWhole = true;
    for (const Done &d : done)
        allWhole = allWhole && d.status.ok();
    // A journal that still names a file whose flush failed stays for recovery.
    if (m_journal && allWhole)
        (void)m_journal->remove();
    // Makes a second call, such as the destructor's, harmless.
    m_journal.reset();
    return done;
}

} // namespace obscurion
