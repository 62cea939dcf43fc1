// SPDX-License-Identifier: GPL-3.0-or-later
#include "InPlaceRun.h"

#include "BlockBuffer.h"
#include "BlockLayout.h"
#include "CryptFile.h"
#include "EngineSteps.h"
#include "JobThreads.h"
#include "Keystream.h"
#include "SectorChecksum.h"

#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

namespace obscurion {

namespace {

// The most threads a region is shared among; fewer may start, and the region is then cut into as
// many parts as there are threads.
constexpr int PrepareThreads = 2;

// The largest multiple of grain that is not above value: 250 with a grain of 100 gives 200, and
// 200 stays 200. Meant for values from 0 up, as the remainder of a negative one would round
// towards zero.
int64_t alignDown(int64_t value, int64_t grain)
{
    return value - value % grain;
}

// Rounds up, so a shorter last sector counts as one; 0 bytes give 0 sectors.
int64_t sectorCount(int64_t bytes)
{
    return (bytes + JournalSectorSize - 1) / JournalSectorSize;
}

EngineError fileChanged()
{
    return {ErrorNumber::DeviceIo, QStringLiteral("The file changed while it was being encrypted.")};
}

/// Threads that live for one file and prepare the next region while the caller writes the
/// one before: each takes its share of the region, reads it, takes the checksums of its
/// sectors and applies the keystream.
class RegionWorkers
{
public:
    using Task = std::function<void(int part, int parts)>;

    RegionWorkers()
    {
        for (int i = 0; i < PrepareThreads; ++i) {
            try {
                m_threads.emplace_back([this, i] { work(i); });
            } catch (const std::system_error &) {
                // A thread that cannot start is no failure: the ones that did start take larger
                // parts, and with none at all start() does the work itself.
                break;
            }
        }
    }
    ~RegionWorkers()
    {
        {
            // Set under the mutex, so that a thread about to sleep cannot miss it between its test
            // and its wait. A task already running is finished before join() returns.
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_changed.notify_all();
        for (std::thread &t : m_threads)
            t.join();
    }

    /// Runs the task on every thread (or here, when none could start); wait() for its end.
    void start(Task task)
    {
        // Without threads the whole region is one part, done before start() returns; m_pending
        // stays 0, so wait() returns at once.
        if (m_threads.empty()) {
            task(0, 1);
            return;
        }
        // Each start() must be followed by wait() before the next one: m_task and m_pending are
        // overwritten here, whatever the threads are still doing.
        std::lock_guard lock(m_mutex);
        m_task = std::move(task);
        m_pending = int(m_threads.size());
        ++m_generation;
        m_changed.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(m_mutex);
        // Also returns at once when nothing was started, so an extra call does no harm.
        m_done.wait(lock, [this] { return m_pending == 0; });
    }

private:
    void work(int index)
    {
        // A thread of the job's: Boost reaches it as it reaches the job's others.
        const JobThreads::Member member("obscurion-prep");
        // The last generation this thread has worked on. Comparing it with m_generation makes each
        // thread run a task exactly once, even after a spurious wake-up or when it comes to wait
        // only after the notification.
        uint64_t seen = 0;
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [&] { return m_quit || m_generation != seen; });
            if (m_quit)
                return;
            seen = m_generation;
            // Each thread runs a copy of its own outside the lock; holding the lock during the
            // task would make the parts run one after another.
            const Task task = m_task;
            lock.unlock();
            task(index, int(m_threads.size()));
            lock.lock();
            // The last thread to finish wakes the caller in wait().
            if (--m_pending == 0)
                m_done.notify_all();
        }
    }

    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::condition_variable m_done;
    // This and the fields below are read and written under m_mutex.
    Task m_task;
    uint64_t m_generation = 0;
    // Threads that have not yet finished the current task.
    int m_pending = 0;
    bool m_quit = false;
};

} // namespace

/// A region read and transformed, waiting to be written.
struct InPlaceRun::Prepared
{
    BlockBuffer buffer{0};
    int64_t begin = 0;
    int64_t end = 0;
    // One checksum for each sector, taken before the keystream is applied, so it describes the
    // sector as it was at first.
    std::vector<uint64_t> sums;
    // Guards error and shortRead, which several parts may set at the same time. After wait() the
    // caller reads them without it.
    std::mutex mutex;
    std::optional<EngineError> error;
    bool shortRead = false;
};

std::vector<int64_t> journalSampleOffsets(int64_t length, int64_t region)
{
    std::vector<int64_t> offsets;
    if (length <= region)
        return offsets;
    // Evenly spread, one per region at most, with the first and the last sector among them.
    const int64_t sectors = sectorCount(length);
    // For a length of 10 sectors and a region of 4, count is 3 and the samples are sectors 0, 9 *
    // 1 / 2 = 4 and 9 * 2 / 2 = 9. The division comes before the multiplication by the sector
    // size, so every offset is the start of a sector.
    const int64_t count = std::min<int64_t>(64, (length + region - 1) / region);
    for (int64_t i = 0; i < count; ++i)
        offsets.push_back((sectors - 1) * i / std::max<int64_t>(count - 1, 1) * JournalSectorSize);
    return offsets;
}

// The identity is taken from the open file, to be compared later with whatever the path then
// names. Everything below the entry's regionEnd is counted as transformed from the start, so a
// region left half done must be settled before forward().
InPlaceRun::InPlaceRun(RandomAccessFile &file, const QString &path, const Keystream &stream,
                       const SectorChecksum &sums, Journal &journal, JournalRecord &record,
                       size_t entry, EngineContext context)
    : m_file(file), m_path(path), m_stream(stream), m_sums(sums), m_journal(journal),
      m_record(record), m_entry(entry), m_context(context), m_identity(file.identity()),
      m_watch(context.clock), m_writtenTo(record.entries[entry].regionEnd)
{}

Status InPlaceRun::checkStillNamed()
{
    if (!m_identity || fileIdentity(m_path) == m_identity)
        return {};
    return EngineError{ErrorNumber::DeviceIo,
                       QStringLiteral("The file was replaced while it was being encrypted; the "
                                      "work went into the file that had this name before.")};
}

// Two buffers take turns: while the caller journals and writes one region, the workers read and
// transform the next.
Status InPlaceRun::forward()
{
    const int64_t length = entry().length;
    // Covers an empty file too, where both are 0.
    if (entry().regionEnd >= length)
        return {};
    Prepared regions[2];
    // A file of up to two regions is one region: one journal record and one flush, and no
    // more memory than two regions would hold. Its one buffer is all it needs.
    if (entry().regionEnd == 0 && length <= 2 * m_context.journalRegion)
        m_context.journalRegion =
            (length + JournalSectorSize - 1) / JournalSectorSize * JournalSectorSize;
    const int64_t largest = std::min(m_context.journalRegion, length - entry().regionEnd);
    const bool oneRegion = entry().regionEnd + m_context.journalRegion >= length;
    for (Prepared &p : regions) {
        p.buffer = BlockBuffer(size_t(largest));
        if (!p.buffer.data())
            return outOfMemory();
        if (oneRegion)
            break;
    }
    RegionWorkers workers;

    auto prepare = [&](Prepared &p, int64_t begin) {
        p.begin = begin;
        // A region ends at the next multiple of the region size or at the file's end. With regions
        // of 8 sectors, a start at sector 11 ends at 16, and the regions after it begin on
        // multiples again, where backward() cuts as well.
        p.end = std::min(length, alignDown(begin, m_context.journalRegion) + m_context.journalRegion);
        p.sums.assign(size_t(sectorCount(p.end - p.begin)), 0);
        p.error.reset();
        p.shortRead = false;
        workers.start([&p, this](int part, int parts) {
            // Each part a whole number of sectors, so the checksums split cleanly.
            const int64_t sectors = sectorCount(p.end - p.begin);
            // With 7 sectors and 2 parts, part 0 takes sectors 0 to 2 and part 1 takes 3 to 6: one
            // part's end is the next one's start, so nothing is left out or done twice. With a
            // single sector, part 0 is empty and returns below.
            const int64_t from = p.begin + sectors * part / parts * JournalSectorSize;
            const int64_t to =
                std::min(p.end, p.begin + sectors * (part + 1) / parts * JournalSectorSize);
            if (from >= to)
                return;
            std::span<uint8_t> data(p.buffer.data() + (from - p.begin), size_t(to - from));
            for (int64_t at = from; at < to; at += EngineBlockSize) {
                const int64_t n = std::min(EngineBlockSize, to - at);
                Result<int64_t> got =
                    m_file.readAt(at, data.subspan(size_t(at - from), size_t(n)));
                // The part gives up without checksums or keystream. That is harmless because
                // forward() looks at error and shortRead before it writes anything of the region.
                if (!got.ok() || got.value() != n) {
                    std::lock_guard lock(p.mutex);
                    if (!got.ok())
                        p.error = got.error();
                    else
                        p.shortRead = true;
                    return;
                }
            }
            // Must come before apply(): the journal needs the checksums of the original bytes. The
            // parts fill separate stretches of p.sums, so they need no lock.
            m_sums.ofSectors(from, data,
                             std::span(p.sums).subspan(size_t((from - p.begin) / JournalSectorSize)));
            m_stream.apply(from, data);
        });
    };

    m_context.progress.phase(EnginePhase::Working, entry().regionEnd, length);
    prepare(regions[0], entry().regionEnd);
    Status outcome;
    for (int current = 0;; current = 1 - current) {
        // From here until the next prepare() no worker touches either buffer, so the results can
        // be read without the mutex.
        workers.wait();
        Prepared &p = regions[current];
        if (p.error) {
            outcome = *p.error;
            break;
        }
        if (p.shortRead) {
            outcome = fileChanged();
            break;
        }
        const bool more = p.end < length;
        // Started before this region is written. It reads only from p.end on, which writeRegion(p)
        // does not touch, so it still sees the original bytes.
        if (more)
            prepare(regions[1 - current], p.end);
        outcome = writeRegion(p);
        if (!outcome.ok() || !more)
            break;
    }
    // On an early end the other region may still be in preparation; it is finished here and its
    // result dropped, before the caller goes on with the file.
    workers.wait();
    return outcome;
}

Status InPlaceRun::syncIfWritten()
{
    // Spares the flush when nothing was written since the last one. After a failed flush the flag
    // stays set, so the next call tries again.
    if (!m_dirty)
        return {};
    if (Status s = m_file.sync(); !s.ok())
        return s;
    m_dirty = false;
    return {};
}

Status InPlaceRun::writeChunk(Prepared &p, int64_t at, int64_t to)
{
    const int64_t length = entry().length;
    // Asked before every chunk: on a file that has been cut short meanwhile, writing at the old
    // offset would make it grow again.
    Result<int64_t> size = m_file.size();
    if (!size.ok())
        return size.error();
    if (size.value() != length)
        return fileChanged();
    std::span<const uint8_t> chunk(p.buffer.data() + (at - p.begin), size_t(to - at));
    if (Status s = m_file.writeAt(at, chunk); !s.ok()) {
        // A failed write may have changed part of the chunk; put its original back.
        BlockBuffer original(chunk.size());
        // Applying the keystream a second time gives the original bytes. The result of this write
        // is ignored, since the first error is the one to report, and m_writtenTo stays at the
        // chunk's start.
        if (original.data()) {
            std::memcpy(original.data(), chunk.data(), chunk.size());
            m_stream.apply(at, original.first(chunk.size()));
            (void)m_file.writeAt(at, std::span<const uint8_t>(original.data(), chunk.size()));
        }
        return s;
    }
    m_dirty = true;
    // Chunks follow one another without gaps, so this one number tells restore() how far the
    // region has been rewritten.
    m_writtenTo = to;
    // The size is checked again because the file may have been cut between the first check and the
    // write. Say 100 sectors were cut to 10 while sectors 40 to 47 were being written: the file
    // now ends at 48, exactly where the chunk does, and is cut back to 40.
    if (Result<int64_t> after = m_file.size(); after.ok() && after.value() != length) {
        // Cut short behind our back: the chunk may have landed past the new end, where it
        // has no business; no more than it is cut back.
        if (after.value() == to && to < length) {
            (void)m_file.resize(at);
            m_writtenTo = at;
        }
        return fileChanged();
    }
    (void)m_file.startWriting(at, to - at);
    return {};
}

// The order is what makes a crash recoverable: flush the region before, journal this one with its
// checksums, and only then overwrite its bytes.
Status InPlaceRun::writeRegion(Prepared &p)
{
    JournalEntry &e = entry();
    ProgressObserver &progress = m_context.progress;
    // What the journal described before must be on the disk before it moves on.
    if (Status s = syncIfWritten(); !s.ok())
        return s;
    e.regionBegin = p.begin;
    e.regionEnd = p.end;
    e.sums = p.sums;
    // If this fails, the entry already names the new region, but m_writtenTo still stands at its
    // start. restore() then finds nothing in it to put back and goes on with the regions below.
    if (Status s = m_journal.write(m_record); !s.ok())
        return s;
    m_writtenTo = p.begin;

    // The progress follows the engines' blocks (the first is one byte alone, for the first
    // report), but every write covers whole sectors: a write that ends inside a sector would
    // leave it half transformed if the power went before the next one, which no journal
    // could tell from a torn sector.
    const BlockLayout layout(e.length, EngineBlockSize);
    // Where the next write starts. Bytes from here to `at` are counted in the progress but not yet
    // in the file.
    int64_t unwritten = p.begin;
    for (int64_t at = p.begin; at < p.end;) {
        const int64_t to = std::min(p.end, layout.nextEnd(at));
        at = to;
        // A first step that ends at byte 1 writes nothing; the next end on a sector boundary
        // writes everything from unwritten on. The region's own end is let through as well, since
        // a file's last sector may be shorter.
        if (to % JournalSectorSize == 0 || to == p.end) {
            if (Status s = writeChunk(p, unwritten, to); !s.ok())
                return s;
            unwritten = to;
        }
        // A stop is taken only between writes, so m_writtenTo is exact and the rest of the region
        // is still as it was.
        if (m_watch.changed() && progress.update(to, e.length, JobKind::Cipher))
            return Status::stopped();
        if (progress.poll())
            return Status::stopped();
    }
    // Looked up once per region, after its last chunk. The bytes are in the open file either way;
    // the error only tells that the path now names another one.
    return checkStillNamed();
}

int64_t InPlaceRun::transformedUpTo() const
{
    return m_writtenTo;
}

Status InPlaceRun::writeBack(int64_t offset, std::span<const uint8_t> data)
{
    if (Status s = m_file.writeAt(offset, data); !s.ok())
        return s;
    m_dirty = true;
    // backward() may also run without restore(), and m_restoreTotal is then 0. Taking the larger
    // of the two below keeps the reported total from falling under what is done.
    m_restored += int64_t(data.size());
    ProgressObserver &progress = m_context.progress;
    // A stop asked for now changes nothing: a restore cut short would leave the file half
    // done. The observer is told, and Pause holds here as anywhere.
    if (m_watch.changed())
        (void)progress.update(m_restored, std::max(m_restoreTotal, m_restored), JobKind::Cipher);
    (void)progress.poll();
    return {};
}

Status InPlaceRun::restore()
{
    JournalEntry &e = entry();
    // Everything below m_writtenTo has to go back, in the region in work and in the regions under
    // it.
    m_restoreTotal = m_writtenTo;
    m_restored = 0;
    m_context.progress.phase(EnginePhase::Restoring, 0, m_restoreTotal);
    // The part of the region in work that was written, block by block.
    const int64_t end = std::min(m_writtenTo, e.regionEnd);
    // Only the written part may be touched. In a region of sectors 8 to 15 with m_writtenTo at 11,
    // sectors 8 to 10 go back; applying the keystream to 11 and up would transform bytes that are
    // still original.
    if (end > e.regionBegin) {
        BlockBuffer buffer(size_t(std::min(end - e.regionBegin, EngineBlockSize)));
        if (!buffer.data())
            return outOfMemory();
        for (int64_t at = e.regionBegin; at < end;) {
            const int64_t n = std::min<int64_t>(end - at, int64_t(buffer.size()));
            Result<int64_t> got = m_file.readAt(at, buffer.first(size_t(n)));
            if (!got.ok())
                return got.error();
            // Only what was read goes back: past the end there is nothing to restore.
            std::span<uint8_t> block = buffer.first(size_t(got.value()));
            m_stream.apply(at, block);
            if (Status s = writeBack(at, block); !s.ok())
                return s;
            // Checked after the write, so the bytes that still exist are put back before the run
            // gives up.
            if (got.value() != n)
                return EngineError{ErrorNumber::DeviceIo, QStringLiteral("The file became shorter.")};
            at += n;
        }
    }
    // The region in work is now as it was at first, which backward() requires before it moves the
    // entry below it.
    if (Status s = backward(); !s.ok())
        return s;
    m_writtenTo = 0;
    return {};
}

Status InPlaceRun::backward()
{
    JournalEntry &e = entry();
    // Nothing lies below the region, but bytes put back inside it may still need their flush.
    if (e.regionBegin <= 0)
        return syncIfWritten();
    BlockBuffer buffer(size_t(std::min(e.regionBegin, m_context.journalRegion)));
    if (!buffer.data())
        return outOfMemory();
    while (e.regionBegin > 0) {
        // The - 1 steps into the region below. With regions of 8 sectors, a regionBegin at sector
        // 16 gives sectors 8 to 15; without it, begin would equal end and the loop would never
        // move on.
        const int64_t begin = alignDown(e.regionBegin - 1, m_context.journalRegion);
        const int64_t end = e.regionBegin;
        std::span<uint8_t> data = buffer.first(size_t(end - begin));
        Result<int64_t> got = m_file.readAt(begin, data);
        if (!got.ok())
            return got.error();
        if (got.value() != end - begin)
            return EngineError{ErrorNumber::DeviceIo, QStringLiteral("The file became shorter.")};
        m_stream.apply(begin, data);
        // Taken after the keystream is undone, so the journal holds checksums of the original
        // bytes here as in forward(), and a region interrupted in either direction is examined the
        // same way.
        std::vector<uint64_t> sums(size_t(sectorCount(end - begin)));
        m_sums.ofSectors(begin, data, sums);
        // The region above must be on the disk as it was before the journal stops describing it.
        if (Status s = syncIfWritten(); !s.ok())
            return s;
        e.regionBegin = begin;
        e.regionEnd = end;
        e.sums = std::move(sums);
        // The journal goes first here too: a crash during the writes below leaves a region whose
        // every sector can be told by its checksum.
        if (Status s = m_journal.write(m_record); !s.ok())
            return s;
        for (int64_t at = begin; at < end; at += EngineBlockSize) {
            const int64_t n = std::min(EngineBlockSize, end - at);
            if (Status s = writeBack(at, data.subspan(size_t(at - begin), size_t(n))); !s.ok())
                return s;
        }
    }
    // The last region put back has no later round to flush it.
    return syncIfWritten();
}

// Compares the sector as read, then with the keystream applied, against the checksum of its
// original. A match on the first try means Origin, on the second Transformed, on neither Torn. The
// work is done in scratch, which must hold a whole sector, so the caller's bytes stay unchanged.
Result<SectorState> InPlaceRun::stateOf(int64_t offset, std::span<const uint8_t> sector,
                                        uint64_t sum, std::span<uint8_t> scratch) const
{
    if (m_sums.of(offset, sector) == sum)
        return SectorState::Origin;
    std::memcpy(scratch.data(), sector.data(), sector.size());
    std::span<uint8_t> other = scratch.first(sector.size());
    m_stream.apply(offset, other);
    if (m_sums.of(offset, other) == sum)
        return SectorState::Transformed;
    return SectorState::Torn;
}

Result<std::vector<SectorState>> InPlaceRun::regionStates()
{
    const JournalEntry &e = entry();
    std::vector<SectorState> states;
    // An entry that has no region in work yields an empty list, which settleRegion() takes as
    // nothing to do.
    if (e.regionEnd <= e.regionBegin)
        return states;
    BlockBuffer buffer(size_t(e.regionEnd - e.regionBegin));
    if (!buffer.data())
        return outOfMemory();
    std::span<uint8_t> data = buffer.first(buffer.size());
    Result<int64_t> got = m_file.readAt(e.regionBegin, data);
    if (!got.ok())
        return got.error();
    if (got.value() != int64_t(data.size()))
        return fileChanged();
    uint8_t scratch[JournalSectorSize];
    for (size_t i = 0; i < e.sums.size(); ++i) {
        const size_t at = i * size_t(JournalSectorSize);
        // The last sector may be short: a region of two and a half sectors has three checksums,
        // the third over half a sector.
        const size_t n = std::min<size_t>(size_t(JournalSectorSize), data.size() - at);
        Result<SectorState> state = stateOf(e.regionBegin + int64_t(at), data.subspan(at, n),
                                            e.sums[i], scratch);
        states.push_back(state.value());
    }
    return states;
}

Status InPlaceRun::settleRegion(SectorState target)
{
    const JournalEntry &e = entry();
    Result<std::vector<SectorState>> states = regionStates();
    if (!states.ok())
        return states.error();
    // All sectors are looked at before the first write, so a refusal leaves the file untouched.
    for (size_t i = 0; i < states.value().size(); ++i)
        if (states.value()[i] == SectorState::Torn)
            return EngineError{
                ErrorNumber::BadFileFormat,
                QStringLiteral("the sector at byte %1 is torn (neither as it was nor as the run "
                               "leaves it); it is left as it is, and so is the file")
                    .arg(e.regionBegin + int64_t(i) * JournalSectorSize)};
    BlockBuffer buffer(JournalSectorSize);
    if (!buffer.data())
        return outOfMemory();
    for (size_t i = 0; i < states.value().size(); ++i) {
        // The keystream turns either state into the other, so a sector already at the target must
        // be skipped or it would be turned back. This also lets an interrupted settling be run
        // again.
        if (states.value()[i] == target)
            continue;
        const int64_t at = e.regionBegin + int64_t(i) * JournalSectorSize;
        const int64_t n = std::min(JournalSectorSize, e.regionEnd - at);
        std::span<uint8_t> sector = buffer.first(size_t(n));
        Result<int64_t> got = m_file.readAt(at, sector);
        if (!got.ok())
            return got.error();
        if (got.value() != n)
            return fileChanged();
        m_stream.apply(at, sector);
        if (Status s = m_file.writeAt(at, sector); !s.ok())
            return s;
        // No flush here; the next syncIfWritten() does it before the journal moves to another
        // region.
        m_dirty = true;
    }
    // Keeps the count in step with the region, which is now wholly on one side.
    m_writtenTo = target == SectorState::Transformed ? e.regionEnd : e.regionBegin;
    return {};
}

Status InPlaceRun::checkSamples()
{
    const JournalEntry &e = entry();
    uint8_t sector[JournalSectorSize];
    uint8_t scratch[JournalSectorSize];
    for (const JournalSample &sample : e.samples) {
        // Sectors inside the region may be in either state, so a sample there proves nothing;
        // regionStates() judges those.
        if (sample.offset >= e.regionBegin && sample.offset < e.regionEnd)
            continue;
        const int64_t n = std::min(JournalSectorSize, e.length - sample.offset);
        Result<int64_t> got = m_file.readAt(sample.offset, std::span(sector, size_t(n)));
        if (!got.ok())
            return got.error();
        // Below the region the run has passed already, from its end on it has not come yet.
        const SectorState expected =
            sample.offset < e.regionBegin ? SectorState::Transformed : SectorState::Origin;
        // A sample that can no longer be read in full counts as Torn, which never equals the
        // expected state, so a shortened file is refused.
        Result<SectorState> state =
            got.value() == n ? stateOf(sample.offset, std::span(sector, size_t(n)), sample.sum,
                                       scratch)
                             : Result<SectorState>(SectorState::Torn);
        if (state.value() != expected)
            return EngineError{ErrorNumber::BadFileFormat,
                               QStringLiteral("the file does not match the journal of its "
                                              "interrupted run (the sector at byte %1 is not as "
                                              "the run left it); the journal is left alone")
                                   .arg(sample.offset)};
    }
    return {};
}

} // namespace obscurion
