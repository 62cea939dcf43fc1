// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileChecksum.h"

#include "BlockBuffer.h"
#include "BlockLayout.h"
#include "BlockPipeline.h"
#include "EngineSteps.h"
#include "JobThreads.h"

#include "WorkerPool.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>

namespace obscurion {

void ChecksumLanes::add(const uint8_t *data, size_t n)
{
    // Eight eight-byte accumulators; each eight-byte word holds two groups of four. The words
    // are loaded one by one into scalars, which GCC turns into vector XORs (an array filled
    // by one memcpy stayed on the stack at a third of the speed).
    uint64_t acc[8] = {};
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        for (size_t k = 0; k < 8; ++k) {
            uint64_t w;
            std::memcpy(&w, data + i + 8 * k, 8);
            acc[k] ^= w;
        }
    }
    uint64_t folded = 0;
    for (uint64_t a : acc)
        folded ^= a;
    uint8_t bytes[8];
    std::memcpy(bytes, &folded, 8);
    for (int k = 0; k < 8; ++k)
        m_lanes[size_t(k % 4)] ^= bytes[k];
    for (; i < n; ++i)
        m_lanes[i % 4] ^= data[i];
}

uint32_t ChecksumLanes::word() const
{
    return uint32_t(m_lanes[0]) | uint32_t(m_lanes[1]) << 8 | uint32_t(m_lanes[2]) << 16 |
           uint32_t(m_lanes[3]) << 24;
}

void ChecksumLanes::addWord(uint32_t word)
{
    for (size_t k = 0; k < 4; ++k)
        m_lanes[k] ^= uint8_t(word >> (8 * k));
}

QString ChecksumLanes::text() const
{
    return QStringLiteral("%1/%2/%3/%4")
        .arg(QString::number(m_lanes[0], 16).toUpper(), QString::number(m_lanes[1], 16).toUpper(),
             QString::number(m_lanes[2], 16).toUpper(), QString::number(m_lanes[3], 16).toUpper());
}

namespace {

// Blocks small enough to stay in a core's cache between the read that fills them and the
// folding that follows, so the folding costs little beside the read, and large enough that
// handing them between threads costs little: on a busy machine a woken thread waits its
// turn, and a quarter of this size lost a tenth of the speed on 64 MiB.
constexpr int64_t ChecksumBlockSize = int64_t(1) << 20;

// Up to this length a file is read in one piece on the caller's thread: handing blocks to
// the workers and back costs more than it saves.
constexpr int64_t SmallFileLength = int64_t(1) << 20;

/// The checksum of a small file: one read, one folding. `buffer` holds the file, or is
/// empty for one of the file's length.
Outcome<Checksum> addSmallFile(RandomAccessFile &file, Checksum &sum, const EngineContext &context,
                               BlockBuffer *given = nullptr)
{
    ProgressObserver &progress = context.progress;
    const int64_t length = sum.length;
    BlockBuffer own{given ? 0 : size_t(length)};
    BlockBuffer &buffer = given ? *given : own;
    if (!buffer.data())
        return outOfMemory();
    progress.phase(EnginePhase::Working, 0, length);
    Result<int64_t> got = file.readAt(0, buffer.first(size_t(length)));
    if (!got.ok())
        return got.error();
    if (got.value() != length)
        return EngineError{ErrorNumber::DeviceIo,
                           QStringLiteral("The file became shorter while it was read.")};
    // The progress checks of the blocked path: after the first group, then after the last.
    SecondWatch watch(context.clock);
    auto stopAt = [&](int64_t position) {
        return (watch.changed() && progress.update(position, length, JobKind::Checksum)) ||
               progress.poll();
    };
    const int64_t first = std::min<int64_t>(length, 4);
    sum.lanes.add(buffer.data(), size_t(first));
    if (stopAt(1))
        return Outcome<Checksum>::stopped(sum);
    if (length > first) {
        sum.lanes.add(buffer.data() + first, size_t(length - first));
        if (stopAt((length - 1) / 4 * 4 + 1))
            return Outcome<Checksum>::stopped(sum);
    }
    progress.phase(EnginePhase::Finishing, length, length);
    return sum;
}

/// Adds the file's groups to `sum`; the outcome carries `sum` as far as it got.
Outcome<Checksum> addGroups(const QString &path, Checksum &sum, const EngineContext &context)
{
    ProgressObserver &progress = context.progress;
    Result<OpenedFile> opened = openWholeFile(context.files, path);
    if (!opened.ok())
        return opened.error();
    RandomAccessFile &file = *opened.value().file;
    const int64_t length = opened.value().length;
    sum.length = length;
    progress.status(QStringLiteral("Loading file..."));
    progress.poll();
    if (length > 0 && length <= SmallFileLength)
        return addSmallFile(file, sum, context);

    // The first block is the first group alone; later blocks keep groups whole. The workers
    // read the blocks ahead and fold each into its lanes, which add up in any order.
    const BlockLayout layout(length, ChecksumBlockSize, 4);
    BlockPipeline pipeline(
        [&file](int64_t at, std::span<uint8_t> data) { return file.readAt(at, data); },
        [](int64_t, std::span<uint8_t> data) {
            ChecksumLanes lanes;
            lanes.add(data.data(), data.size());
            return uint64_t(lanes.word());
        },
        layout);
    if (!pipeline.ok())
        return outOfMemory();
    progress.phase(EnginePhase::Working, 0, length);
    SecondWatch watch(context.clock);
    int64_t read = 0;
    while (read < length) {
        const BlockPipeline::Block block = pipeline.next();
        if (block.error)
            return *block.error;
        sum.lanes.addWord(uint32_t(block.summary));
        read += int64_t(block.data.size());
        // The position of a report is the first byte of the group just read.
        const int64_t position = (read - 1) / 4 * 4 + 1;
        if ((watch.changed() && progress.update(position, length, JobKind::Checksum)) ||
            progress.poll())
            return Outcome<Checksum>::stopped(sum);
    }
    progress.phase(EnginePhase::Finishing, read, length);
    return sum;
}

/// What FileChecksum gives for one file, with the length it adds to the byte total.
struct Made
{
    Outcome<Checksum> outcome;
    int64_t length = 0;
};

/// FileChecksum of a file of at most SmallFileLength bytes, into `buffer`; none for a
/// longer file.
std::optional<Made> smallFileChecksum(const QString &path, const EngineContext &context,
                                      BlockBuffer &buffer)
{
    Result<OpenedFile> opened = openWholeFile(context.files, path);
    if (!opened.ok())
        return Made{opened.error(), 0};
    Checksum sum;
    sum.length = opened.value().length;
    if (sum.length > SmallFileLength)
        return std::nullopt;
    if (sum.length == 0)
        return Made{sum, 0};
    Outcome<Checksum> outcome = addSmallFile(*opened.value().file, sum, context, &buffer);
    return Made{std::move(outcome), sum.length};
}

} // namespace

Outcome<Checksum> FileChecksum(const QString &path, ByteTotal &total, EngineContext context)
{
    Checksum sum;
    Outcome<Checksum> outcome = addGroups(path, sum, context);
    (void)total.add(sum.length);
    return outcome;
}

/// The files offered, in order, and the threads' results. Shared with the threads, which
/// may end after the run that started them.
struct ChecksumAhead::Shared
{
    enum class State { Waiting, InWork, Made, NotMade };
    struct Slot
    {
        QString path;
        State state = State::Waiting;
        std::optional<Made> made;
    };

    // A sleeping thread is woken when this many files wait, and then works until none does:
    // one wake-up per file cost more than the file.
    static constexpr int Batch = 8;

    explicit Shared(FileSystem &files) : files(files) {}

    /// The threads' clock: a file made ahead reports no positions (the run replays its
    /// phases), so its second never changes.
    class StillClock final : public Clock
    {
    public:
        int currentSecond() const override { return 0; }
        QDateTime currentDateTime() const override { return {}; }
    };

    /// A thread's work: the waiting files, in order, until the run ends.
    void serve()
    {
        const JobThreads::Member member("obscurion-sums"); // Boost reaches it
        ProgressObserver quiet;
        const StillClock clock;
        const EngineContext context{quiet, clock, files};
        BlockBuffer buffer{size_t(SmallFileLength)};
        std::unique_lock lock(mutex);
        bool awake = false;
        while (buffer.data()) {
            if (!awake || waiting == 0) {
                wanted.wait(lock, [&] { return ended || waiting >= Batch; });
                awake = true;
            }
            if (ended)
                break;
            // The file offered last: the run does the nearest files itself when it gets
            // there first, so a thread and the run do not meet at the same file.
            std::shared_ptr<Slot> slot;
            for (auto s = offered.rbegin(); s != offered.rend(); ++s)
                if ((*s)->state == State::Waiting) {
                    slot = *s;
                    break;
                }
            if (!slot) {
                awake = false;
                continue;
            }
            --waiting;
            slot->state = State::InWork;
            lock.unlock();
            std::optional<Made> made = smallFileChecksum(slot->path, context, buffer);
            lock.lock();
            slot->made = std::move(made);
            slot->state = slot->made ? State::Made : State::NotMade;
            if (runWaits)
                done.notify_all();
        }
        --threads;
        done.notify_all();
    }

    FileSystem &files;
    std::mutex mutex;
    std::condition_variable wanted; // files wait, or the run ended
    std::condition_variable done;   // a file is done, or a thread ended
    std::deque<std::shared_ptr<Slot>> offered;
    int waiting = 0; // slots Waiting
    int threads = 0;
    bool runWaits = false;
    bool ended = false;
};

namespace {

// Threads beside the run's own: the files' opening and reading overlap, and the system's
// share of the work (which is most of it for small files) spreads over the cores.
constexpr int AheadThreads = 2;

} // namespace

ChecksumAhead::ChecksumAhead(FileSystem &files) : m_shared(std::make_shared<Shared>(files))
{}

ChecksumAhead::~ChecksumAhead()
{
    std::unique_lock lock(m_shared->mutex);
    m_shared->ended = true;
    m_shared->wanted.notify_all();
    m_shared->done.wait(lock, [this] { return m_shared->threads == 0; });
}

void ChecksumAhead::offer(const QString &path)
{
    std::lock_guard lock(m_shared->mutex);
    Shared &shared = *m_shared;
    shared.offered.push_back(
        std::make_shared<Shared::Slot>(Shared::Slot{path, Shared::State::Waiting, std::nullopt}));
    ++shared.waiting;
    if (shared.waiting < Shared::Batch)
        return;
    if (shared.threads < AheadThreads) {
        // The threads start with the first batch and serve the run until it ends.
        for (; shared.threads < AheadThreads; ++shared.threads)
            if (!WorkerPool::shared().start([s = m_shared] { s->serve(); }))
                break; // the run's own thread does the files then
    }
    shared.wanted.notify_one();
}

Outcome<Checksum> ChecksumAhead::checksum(const QString &path, ByteTotal &total,
                                          EngineContext context)
{
    std::optional<Made> made;
    {
        std::unique_lock lock(m_shared->mutex);
        std::deque<std::shared_ptr<Shared::Slot>> &offered = m_shared->offered;
        // Offered names the run did not reach as files (a folder, say) are dropped here.
        while (!offered.empty() && offered.front()->path != path)
            offered.pop_front();
        if (!offered.empty()) {
            const std::shared_ptr<Shared::Slot> slot = offered.front();
            offered.pop_front();
            if (slot->state == Shared::State::Waiting) {
                slot->state = Shared::State::NotMade; // no thread reached it: done here
                --m_shared->waiting;
            } else {
                m_shared->runWaits = true;
                m_shared->done.wait(lock, [&] { return slot->state != Shared::State::InWork; });
                m_shared->runWaits = false;
                made = std::move(slot->made);
            }
        }
    }
    if (!made)
        return FileChecksum(path, total, context);
    // The progress the file's own checksum gives a small file.
    ProgressObserver &progress = context.progress;
    progress.status(QStringLiteral("Loading file..."));
    if (made->outcome.ok()) {
        progress.phase(EnginePhase::Working, 0, made->length);
        progress.phase(EnginePhase::Finishing, made->length, made->length);
    }
    (void)total.add(made->length);
    return std::move(made->outcome);
}

} // namespace obscurion
