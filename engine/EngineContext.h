// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FileAccess.h"
#include "Progress.h"

namespace obscurion {

/// What an engine call works with besides its arguments.
struct EngineContext
{
    ProgressObserver &progress;
    const Clock &clock = Clock::system();
    FileSystem &files = FileSystem::native();
    /// The size of the regions an in-place run journals and flushes one at a time (a multiple
    /// of 512): large enough that the flushes stay few, small enough for memory, since two
    /// regions are held at once. Tests make it small to reach many regions in small files.
    int64_t journalRegion = int64_t(8) << 20;
};

} // namespace obscurion
