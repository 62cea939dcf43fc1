// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

namespace obscurion {

/// Runs `work` on a thread of its own and returns when it has ended.
///
/// Called on the application's thread, the window's events go on being handled meanwhile,
/// so the work may call back into that thread, also with a blocking queued call. Called on
/// any other thread, the caller simply waits.
///
/// The application quitting ends every event loop at once. Then `onQuit` runs (once, on
/// the calling thread) to ask the work to end soon, and the events are still handled until
/// it has ended, so a work waiting for the window thread is never left hanging. Returns
/// false when that happened.
bool runOnThread(const std::function<void()> &work, const std::function<void()> &onQuit = {});

} // namespace obscurion
