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
};

} // namespace obscurion
