// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileChecksum.h"

#include "BlockBuffer.h"
#include "BlockLayout.h"
#include "BlockPipeline.h"
#include "EngineSteps.h"

#include <algorithm>
#include <cstring>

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

/// The checksum of a small file: one read, one folding.
Outcome<Checksum> addSmallFile(RandomAccessFile &file, Checksum &sum, const EngineContext &context)
{
    ProgressObserver &progress = context.progress;
    const int64_t length = sum.length;
    BlockBuffer buffer{size_t(length)};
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

} // namespace

Outcome<Checksum> FileChecksum(const QString &path, ByteTotal &total, EngineContext context)
{
    Checksum sum;
    Outcome<Checksum> outcome = addGroups(path, sum, context);
    (void)total.add(sum.length);
    return outcome;
}

} // namespace obscurion
