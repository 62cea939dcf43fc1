// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <utility>

namespace obscurion {

/// A page-aligned byte buffer. The kernel copies to and from page-aligned memory several
/// times faster than to memory that is merely 16-byte aligned, so every block the engines
/// read or write lives in one of these.
class BlockBuffer
{
public:
    static constexpr std::size_t Alignment = 4096;

    explicit BlockBuffer(std::size_t size)
        : m_data(size ? static_cast<uint8_t *>(
                            ::operator new(size, std::align_val_t(Alignment), std::nothrow))
                      : nullptr),
          m_size(m_data ? size : 0)
    {}
    BlockBuffer(BlockBuffer &&other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0))
    {}
    BlockBuffer(const BlockBuffer &) = delete;
    BlockBuffer &operator=(const BlockBuffer &) = delete;
    BlockBuffer &operator=(BlockBuffer &&other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        return *this;
    }
    ~BlockBuffer()
    {
        if (m_data)
            ::operator delete(m_data, std::align_val_t(Alignment));
    }

    uint8_t *data() { return m_data; }
    const uint8_t *data() const { return m_data; }
    std::size_t size() const { return m_size; }
    std::span<uint8_t> first(std::size_t n) { return {m_data, n}; }

private:
    uint8_t *m_data;
    std::size_t m_size;
};

} // namespace obscurion
