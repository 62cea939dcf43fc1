// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockMemory.h"

#include <cstdint>
#include <sys/mman.h>

namespace obscurion {

namespace {

/// The size of a large page. A block of several of them is placed on their boundaries and
/// asked for in large pages: a 16 MiB table then costs 8 page faults instead of 4,096, and
/// its unmapping as few, which for a file of a few megabytes is a good part of the run.
constexpr std::size_t LargePage = std::size_t(2) << 20;

} // namespace

void *mapBlockMemory(std::size_t size)
{
    if (size < 2 * LargePage) {
        void *data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return data == MAP_FAILED ? nullptr : data;
    }
    // Map a large page more than asked, then give back what lies before the first boundary
    // and after the block's end.
    const std::size_t mapped = size + LargePage;
    void *raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + LargePage - 1) & ~(std::uintptr_t(LargePage) - 1);
    if (aligned > start)
        ::munmap(raw, aligned - start);
    const std::uintptr_t end = aligned + size;
    if (start + mapped > end)
        ::munmap(reinterpret_cast<void *>(end), start + mapped - end);
    void *data = reinterpret_cast<void *>(aligned);
    ::madvise(data, size, MADV_HUGEPAGE); // a hint: without large pages the block still works
    return data;
}

void unmapBlockMemory(void *data, std::size_t size)
{
    ::munmap(data, size);
}

} // namespace obscurion
