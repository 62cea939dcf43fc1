// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockPipeline.h"

#include "JobThreads.h"
#include "WorkerPool.h"

#include <algorithm>

namespace obscurion {

namespace {
// Two readers keep the one writer busy; more only add contention for the page cache.
constexpr int WorkerCount = 2;
constexpr int SlotCount = 5;
// Up to this many blocks the caller's thread does the work itself.
constexpr int64_t AtHandBlocks = 2;

EngineError shorterFile()
{
    return {ErrorNumber::DeviceIo, QStringLiteral("The file became shorter while it was read.")};
}
} // namespace

BlockPipeline::BlockPipeline(Read read, Transform transform, BlockLayout layout)
    : m_read(std::move(read)), m_transform(std::move(transform)), m_layout(layout),
      m_blockCount(layout.count())
{
    if (m_blockCount == 0)
        return;
    if (m_blockCount <= AtHandBlocks) {
        m_atHand = true;
        m_slots.resize(1);
        m_slots[0].buffer = BlockBuffer(size_t(layout.largestBlock()));
        m_ok = m_slots[0].buffer.data() != nullptr;
        return;
    }
    m_workerCount = int(std::min<int64_t>(WorkerCount, m_blockCount));
    m_slots.resize(SlotCount);
    const size_t size = size_t(layout.largestBlock());
    for (Slot &slot : m_slots) {
        slot.buffer = BlockBuffer(size);
        if (!slot.buffer.data()) {
            m_ok = false;
            return;
        }
    }
    m_running = m_workerCount;
    for (int w = 0; w < m_workerCount; ++w) {
        if (!WorkerPool::shared().start([this, w] { work(w); })) {
            {
                std::lock_guard lock(m_mutex);
                m_running -= m_workerCount - w;
            }
            m_ok = false;
            stop();
            return;
        }
    }
}

BlockPipeline::~BlockPipeline()
{
    stop();
}

void BlockPipeline::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_running == 0; });
}

BlockPipeline::Block BlockPipeline::readBlock(Slot &slot, int64_t index)
{
    const int64_t offset = m_layout.start(index);
    Block block{offset, slot.buffer.first(size_t(m_layout.size(index))), std::nullopt, 0};
    Result<int64_t> got = m_read(offset, block.data);
    if (!got.ok())
        block.error = got.error();
    else if (got.value() != int64_t(block.data.size()))
        block.error = shorterFile();
    else
        block.summary = m_transform(offset, block.data);
    return block;
}

void BlockPipeline::work(int worker)
{
    // The thread is one of the job's while it reads, and no longer once the count below is
    // down: then stop() may return and the process end.
    [&] {
        const JobThreads::Member member("obscurion-read");
        const int64_t slotCount = int64_t(m_slots.size());
        for (int64_t index = worker; index < m_blockCount; index += m_workerCount) {
            Slot &slot = m_slots[size_t(index % slotCount)];
            {
                std::unique_lock lock(m_mutex);
                // The slot of the block the caller holds stays untouched until its next call.
                m_changed.wait(lock, [&] { return m_stopping || index - m_next < slotCount - 1; });
                if (m_stopping)
                    return;
            }
            const Block block = readBlock(slot, index);
            {
                std::lock_guard lock(m_mutex);
                slot.block = block;
                slot.index = index;
            }
            m_changed.notify_all();
            if (block.error)
                return;
        }
    }();
    // The last touch of the pipeline: once the count is down, stop() may return and the
    // pipeline go away, so the notification comes while the lock is still held.
    std::lock_guard lock(m_mutex);
    --m_running;
    m_changed.notify_all();
}

BlockPipeline::Block BlockPipeline::nextAtHand()
{
    const int64_t index = m_next;
    if (index >= m_blockCount || !m_ok)
        return {m_layout.length(), {}, std::nullopt, 0};
    if (m_stopping || (m_slots[0].index >= 0 && m_slots[0].block.error))
        return {
            m_layout.start(index),
            {},
            EngineError{ErrorNumber::DeviceIo, QStringLiteral("The file was not read to its end.")},
            0};
    Slot &slot = m_slots[0];
    const Block block = readBlock(slot, index);
    slot.block = block;
    slot.index = index;
    if (!block.error)
        ++m_next;
    return block;
}

BlockPipeline::Block BlockPipeline::next()
{
    if (m_atHand)
        return nextAtHand();
    std::unique_lock lock(m_mutex);
    const int64_t index = m_next;
    if (index >= m_blockCount || !m_ok)
        return {m_layout.length(), {}, std::nullopt, 0};
    Slot &slot = m_slots[size_t(index % int64_t(m_slots.size()))];
    m_changed.wait(lock, [&] { return slot.index == index || m_running == 0 || m_stopping; });
    // Workers that are gone before this block (stopped) leave the caller a failure rather
    // than an empty block it could loop on.
    if (slot.index != index)
        return {
            m_layout.start(index),
            {},
            EngineError{ErrorNumber::DeviceIo, QStringLiteral("The file was not read to its end.")},
            0};
    // Handing out block `index` frees the slot of the block before it.
    ++m_next;
    lock.unlock();
    m_changed.notify_all();
    return slot.block;
}

} // namespace obscurion
