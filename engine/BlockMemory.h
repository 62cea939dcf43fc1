// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

namespace obscurion {

/// Memory for blocks, straight from the system's pages (mmap, VirtualAlloc) rather than the
/// heap: large buffers of changing sizes taken and freed for file after file left holes in
/// the heap it could not reuse, and the process grew with the number of files. Memory given
/// back is kept for the next file up to a limit (one keystream table and the pipeline's
/// blocks), beyond which it goes back to the system. Page-aligned; null when the system has
/// no memory to give. `capacity` receives what the region really holds, to be passed back.
void *allocateBlockMemory(std::size_t size, std::size_t &capacity);
void freeBlockMemory(void *data, std::size_t capacity);
/// Gives all memory kept for later blocks back to the system.
void releaseKeptBlockMemory();

/// The system's part: whole pages, mapped and unmapped.
void *mapBlockMemory(std::size_t size);
void unmapBlockMemory(void *data, std::size_t size);

} // namespace obscurion
