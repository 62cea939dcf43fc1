// SPDX-License-Identifier: GPL-3.0-or-later
#include "JobThreads.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace obscurion {

namespace {
// Keeps one process-wide list of thread ids and one priority level behind a single mutex. A Member
// adds its thread and applies the level in force, and its destructor takes the id out. setLevel()
// stores the level before it walks the list, all under the lock, so a joining thread gets the new
// level either from that walk or on entry.
struct Registry
{
    std::mutex mutex;
    std::vector<uint64_t> members;
    PriorityLevel level = PriorityLevel::Normal;
};

Registry &registry()
{
    static Registry r;
    return r;
}
} // namespace

JobThreads::Member::Member(const char *name) : m_id(threadpriority::currentThreadId())
{
    threadpriority::nameCurrentThread(name);
    Registry &r = registry();
    const std::lock_guard lock(r.mutex);
    r.members.push_back(m_id);
    // A thread starts at its creator's priority, which need not be the job's.
    (void)threadpriority::apply(m_id, r.level);
}

JobThreads::Member::~Member()
{
    Registry &r = registry();
    const std::lock_guard lock(r.mutex);
    const auto found = std::find(r.members.begin(), r.members.end(), m_id);
    if (found != r.members.end())
        r.members.erase(found);
}

bool JobThreads::setLevel(PriorityLevel level)
{
    Registry &r = registry();
    const std::lock_guard lock(r.mutex);
    r.level = level;
    bool all = true;
    // apply() stands first in the && so that a refusal for one thread does not skip the rest.
    for (const uint64_t thread : r.members)
        all = threadpriority::apply(thread, level) && all;
    return all;
}

std::vector<uint64_t> JobThreads::members()
{
    Registry &r = registry();
    const std::lock_guard lock(r.mutex);
    return r.members;
}

PriorityLevel JobThreads::level()
{
    Registry &r = registry();
    const std::lock_guard lock(r.mutex);
    return r.level;
}

} // namespace obscurion
