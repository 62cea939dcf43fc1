// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileChecksum.h"

#include "BlockBuffer.h"
#include "BlockLayout.h"
#include "EngineSteps.h"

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

QString ChecksumLanes::text() const
{
    return QStringLiteral("%1/%2/%3/%4")
        .arg(QString::number(m_lanes[0], 16).toUpper(), QString::number(m_lanes[1], 16).toUpper(),
             QString::number(m_lanes[2], 16).toUpper(), QString::number(m_lanes[3], 16).toUpper());
}

namespace {

/// Adds the file's groups to `sum`; the outcome carries `sum` as far as it got.
Outcome<Checksum> addGroups(const QString &path, Checksum &sum, const EngineContext &context)
{
    ProgressObserver &progress = context.progress;
    Result<OpenedFile> opened = openWithLength(context.files, path, OpenMode::Read);
    if (!opened.ok())
        return opened.error();
    RandomAccessFile &file = *opened.value().file;
    const int64_t length = opened.value().length;
    sum.length = length;
    progress.status(QStringLiteral("Loading file..."));
    progress.poll();

    BlockBuffer buffer(size_t(std::min(length, EngineBlockSize)));
    if (length > 0 && !buffer.data())
        return outOfMemory();
    progress.phase(EnginePhase::Working, 0, length);
    // The first block is the first group alone; later blocks keep groups whole.
    const BlockLayout layout(length, EngineBlockSize, 4);
    SecondWatch watch(context.clock);
    int64_t read = 0;
    while (read < length) {
        const int64_t n = layout.nextEnd(read) - read;
        Result<int64_t> got = file.readAt(read, buffer.first(size_t(n)));
        if (!got.ok())
            return got.error();
        sum.lanes.add(buffer.data(), size_t(got.value()));
        if (got.value() != n)
            break;
        read += n;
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
