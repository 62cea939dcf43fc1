// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BlockBuffer.h"
#include "BlockLayout.h"
#include "EngineError.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace obscurion {

/// Reads a file's blocks ahead on worker threads and transforms each one there, so reading
/// and transforming overlap with the caller's writing. The caller gets the blocks in file
/// order, as the layout cuts them.
///
/// `read` and `transform` are called from two worker threads at once, each call for a
/// different block; they must be safe for that (a positioned read of one file is). The
/// workers are threads of the process's pool, kept from file to file. A file of one or two
/// blocks is read and transformed on the caller's thread, in next(): handing so little work
/// to other threads and back costs more than the overlap saves.
class BlockPipeline
{
public:
    using Read = std::function<Result<int64_t>(int64_t offset, std::span<uint8_t> data)>;
    /// Transforms a block in place. What it returns (a summary of the block, such as a
    /// checksum's) comes to the caller with the block.
    using Transform = std::function<uint64_t(int64_t offset, std::span<uint8_t> data)>;

    struct Block
    {
        int64_t offset = 0;
        std::span<uint8_t> data; // empty after the last block
        std::optional<EngineError> error;
        uint64_t summary = 0; // what the transform returned
    };

    BlockPipeline(Read read, Transform transform, BlockLayout layout);
    ~BlockPipeline();
    BlockPipeline(const BlockPipeline &) = delete;
    BlockPipeline &operator=(const BlockPipeline &) = delete;

    /// False when the buffers could not be allocated or the workers not started.
    bool ok() const { return m_ok; }

    /// Waits for the next block. Its data stays valid until the following call.
    Block next();

    /// Stops the workers; later blocks are not read.
    void stop();

private:
    struct Slot
    {
        BlockBuffer buffer{0};
        Block block;
        int64_t index = -1; // the block it holds, once ready
    };

    void work(int worker);
    /// next() of a pipeline without workers.
    Block nextAtHand();
    /// Reads and transforms one block into its slot's buffer.
    Block readBlock(Slot &slot, int64_t index);

    Read m_read;
    Transform m_transform;
    BlockLayout m_layout;
    int64_t m_blockCount = 0;
    int m_workerCount = 0;
    std::vector<Slot> m_slots;
    bool m_ok = true;
    bool m_atHand = false; // no workers: next() reads and transforms

    std::mutex m_mutex;
    std::condition_variable m_changed;
    int64_t m_next = 0; // the block the caller gets next
    bool m_stopping = false;
    int m_running = 0; // workers that have not ended yet
};

} // namespace obscurion
