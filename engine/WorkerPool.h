// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace obscurion {

/// Threads that live as long as the process and run the engines' background work (the block
/// readers, the keystream's segments). Starting threads for every file cost more than a
/// small file's work; here a command or a job over many files starts them once.
///
/// Every task gets a thread of its own at once (an idle one, or a new one), so tasks that
/// wait for each other cannot deadlock.
class WorkerPool
{
public:
    /// The process's pool; it is never destroyed, so its threads may outlive main().
    static WorkerPool &shared();

    /// Starts `task` on a thread of the pool. False, and the task not run, when the system
    /// gives no further thread.
    bool start(std::function<void()> task);

private:
    WorkerPool() = default;
    void serve();

    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::deque<std::function<void()>> m_tasks;
    int m_idle = 0;
};

} // namespace obscurion
