// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BlockMemory.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace obscurion {

/// A page-aligned byte buffer; every block the engines read or write lives in one of these.
/// The kernel copies to and from page-aligned memory several times faster than to memory
/// that is merely 16-byte aligned.
class BlockBuffer
{
public:
    explicit BlockBuffer(std::size_t size)
        : m_data(size ? static_cast<uint8_t *>(allocateBlockMemory(size, m_capacity)) : nullptr),
          m_size(m_data ? size : 0)
    {}
    BlockBuffer(BlockBuffer &&other) noexcept
        : m_capacity(std::exchange(other.m_capacity, 0)),
          m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0))
    {}
    BlockBuffer(const BlockBuffer &) = delete;
    BlockBuffer &operator=(const BlockBuffer &) = delete;
    BlockBuffer &operator=(BlockBuffer &&other) noexcept
    {
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        return *this;
    }
    ~BlockBuffer()
    {
        if (m_data)
            freeBlockMemory(m_data, m_capacity);
    }

    uint8_t *data() { return m_data; }
    const uint8_t *data() const { return m_data; }
    std::size_t size() const { return m_size; }
    std::span<uint8_t> first(std::size_t n) { return {m_data, n}; }

private:
    std::size_t m_capacity = 0; // set by the allocation, so declared before m_data
    uint8_t *m_data;
    std::size_t m_size;
};

} // namespace obscurion
