// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstdint>

namespace obscurion {

/// How the engines cut a file into blocks. Block 0 is the first `first` bytes alone, so the
/// first progress check comes right after it; every later block ends on a multiple of
/// `block` (or at the end of the file), which keeps reads and writes aligned in the file:
/// [0, first), [first, block), [block, 2 block), ..., [k block, length).
/// `first` lies in 1..block; with first == block the blocks are the plain grid.
class BlockLayout
{
public:
    constexpr BlockLayout(int64_t length, int64_t block, int64_t first = 1)
        : m_length(std::max<int64_t>(length, 0)), m_block(block),
          m_first(std::clamp<int64_t>(first, 1, block))
    {}

    constexpr int64_t length() const { return m_length; }

    constexpr int64_t count() const
    {
        if (m_length == 0)
            return 0;
        if (m_length <= m_first)
            return 1;
        return split() + (m_length + m_block - 1) / m_block;
    }

    constexpr int64_t start(int64_t index) const
    {
        if (index <= 0)
            return 0;
        if (split() && index == 1)
            return std::min(m_length, m_first);
        return std::min(m_length, (index - split()) * m_block);
    }

    constexpr int64_t end(int64_t index) const { return start(index + 1); }
    constexpr int64_t size(int64_t index) const { return end(index) - start(index); }

    /// The block that holds byte `position`.
    constexpr int64_t indexAt(int64_t position) const
    {
        if (position < m_first)
            return 0;
        return split() + position / m_block;
    }

    /// Where the block that starts at `done` ends.
    constexpr int64_t nextEnd(int64_t done) const { return end(indexAt(done)); }

    /// The size no block exceeds: what a buffer for any one block must hold.
    constexpr int64_t largestBlock() const { return std::min(m_length, m_block); }

private:
    /// 1 when the first grid block is split in two at `first`.
    constexpr int64_t split() const { return m_first < m_block ? 1 : 0; }

    int64_t m_length;
    int64_t m_block;
    int64_t m_first;
};

} // namespace obscurion
