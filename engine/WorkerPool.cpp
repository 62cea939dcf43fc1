// SPDX-License-Identifier: GPL-3.0-or-later
#include "WorkerPool.h"

#include <system_error>
#include <thread>

namespace obscurion {

WorkerPool &WorkerPool::shared()
{
    // Left alive at exit: a thread still waiting for work must not meet a destroyed mutex.
    static WorkerPool *pool = new WorkerPool;
    return *pool;
}

bool WorkerPool::start(std::function<void()> task)
{
    std::unique_lock lock(m_mutex);
    if (m_idle > int(m_tasks.size())) {
        m_tasks.push_back(std::move(task));
        lock.unlock();
        m_queued.notify_one();
        return true;
    }
    try {
        // The new thread takes the task when it starts serving.
        m_tasks.push_back(std::move(task));
        std::thread([this] { serve(); }).detach();
    } catch (const std::system_error &) {
        // No thread to be had (no memory for its stack, or too many processes).
        m_tasks.pop_back();
        return false;
    }
    return true;
}

void WorkerPool::serve()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_tasks.empty()) {
            ++m_idle;
            m_queued.wait(lock, [this] { return !m_tasks.empty(); });
            --m_idle;
        }
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        lock.unlock();
        task();
        task = nullptr; // what it holds goes before the thread waits again
        lock.lock();
    }
}

} // namespace obscurion
