// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockMemory.h"

#include <sys/mman.h>

namespace obscurion {

void *mapBlockMemory(std::size_t size)
{
    void *data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return data == MAP_FAILED ? nullptr : data;
}

void unmapBlockMemory(void *data, std::size_t size)
{
    ::munmap(data, size);
}

} // namespace obscurion
