// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockMemory.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define OBSCURION_CHECKED_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OBSCURION_CHECKED_MEMORY 1
#endif
#endif

namespace obscurion {

constexpr std::size_t PageSize = 4096;

#ifdef OBSCURION_CHECKED_MEMORY
// Under AddressSanitizer every block comes from its heap at its exact size, so a byte written
// past a block's end is reported instead of landing in the slack of a page or a kept region.
void *allocateBlockMemory(std::size_t size, std::size_t &capacity)
{
    capacity = size;
    return ::operator new(size, std::align_val_t(PageSize), std::nothrow);
}

void freeBlockMemory(void *data, std::size_t)
{
    ::operator delete(data, std::align_val_t(PageSize));
}

void releaseKeptBlockMemory() {}
#else
namespace {

/// Memory given back is kept up to this much, for the next file's table and blocks; beyond
/// it goes back to the system. The small files' tables and blocks fit; a large file's 16 MiB
/// table and two 8 MiB regions do not: kept beside the next file's, whose sizes may differ,
/// they would take the process past its 64 MiB.
constexpr std::size_t KeptLimit = std::size_t(8) << 20;

struct Region
{
    void *data;
    std::size_t capacity;
};

class KeptRegions
{
public:
    /// The smallest kept region that holds `size` bytes and not much more, or none.
    void *take(std::size_t size, std::size_t &capacity)
    {
        std::lock_guard lock(m_mutex);
        auto best = m_regions.end();
        for (auto it = m_regions.begin(); it != m_regions.end(); ++it) {
            if (it->capacity >= size && it->capacity <= 2 * size &&
                (best == m_regions.end() || it->capacity < best->capacity))
                best = it;
        }
        if (best == m_regions.end())
            return nullptr;
        void *data = best->data;
        capacity = best->capacity;
        m_kept -= capacity;
        m_regions.erase(best);
        return data;
    }

    /// Keeps a region, giving the largest kept ones back to the system while over `limit`.
    void keep(Region region, std::size_t limit = KeptLimit)
    {
        std::vector<Region> surplus;
        {
            std::lock_guard lock(m_mutex);
            if (region.data) {
                m_regions.push_back(region);
                m_kept += region.capacity;
            }
            std::sort(m_regions.begin(), m_regions.end(),
                      [](const Region &a, const Region &b) { return a.capacity < b.capacity; });
            while (m_kept > limit) {
                surplus.push_back(m_regions.back());
                m_kept -= m_regions.back().capacity;
                m_regions.pop_back();
            }
        }
        for (const Region &r : surplus)
            unmapBlockMemory(r.data, r.capacity);
    }

private:
    std::mutex m_mutex;
    std::vector<Region> m_regions;
    std::size_t m_kept = 0;
};

KeptRegions &keptRegions()
{
    // Never destroyed: buffers in static objects may be freed after it would be.
    static KeptRegions *const regions = new KeptRegions;
    return *regions;
}

} // namespace

void *allocateBlockMemory(std::size_t size, std::size_t &capacity)
{
    const std::size_t rounded = (size + PageSize - 1) / PageSize * PageSize;
    if (void *data = keptRegions().take(rounded, capacity))
        return data;
    capacity = rounded;
    return mapBlockMemory(rounded);
}

void freeBlockMemory(void *data, std::size_t capacity)
{
    keptRegions().keep({data, capacity});
}

void releaseKeptBlockMemory()
{
    keptRegions().keep({nullptr, 0}, 0);
}
#endif

} // namespace obscurion
