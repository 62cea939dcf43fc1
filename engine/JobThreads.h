// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

namespace obscurion {

/// The scheduling priority of the threads that do a job's work (Boost).
enum class PriorityLevel { Normal, High };

/// The threads of the running job: its worker, the block pipeline's readers and any thread
/// that starts later. Each of them is a member while it runs; a change of the level reaches
/// every member at once, also one that waits for the disk, and every later member starts at
/// it. (The system keeps priorities per thread, so raising the window's thread alone leaves
/// the job where it was.)
class JobThreads
{
public:
    /// Makes the calling thread a member while it lives, gives it `name` where the system
    /// shows thread names (at most 15 characters), and the level in force.
    class Member
    {
    public:
        explicit Member(const char *name);
        ~Member();
        Member(const Member &) = delete;
        Member &operator=(const Member &) = delete;

    private:
        uint64_t m_id;
    };

    /// Sets the level of every member now and of every later one. False when the system
    /// refused it for any thread (a user without the right to raise priorities); the threads
    /// then keep what they had.
    static bool setLevel(PriorityLevel level);
    static PriorityLevel level();
    /// The system's ids of the members now.
    static std::vector<uint64_t> members();
};

/// The operating system's part: the calling thread's id, its name, and a thread's priority.
namespace threadpriority {
uint64_t currentThreadId();
void nameCurrentThread(const char *name);
bool apply(uint64_t thread, PriorityLevel level);
} // namespace threadpriority

} // namespace obscurion
