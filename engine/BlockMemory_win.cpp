// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockMemory.h"

#include <windows.h>

namespace obscurion {

void *mapBlockMemory(std::size_t size)
{
    return ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

// MEM_RELEASE demands a size of 0 and the base address mapBlockMemory returned, freeing the whole
// region at once.
void unmapBlockMemory(void *data, std::size_t)
{
    ::VirtualFree(data, 0, MEM_RELEASE);
}

} // namespace obscurion
