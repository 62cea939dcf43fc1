// SPDX-License-Identifier: GPL-3.0-or-later
// Windows keeps a priority per thread, set through a handle opened from the thread's id.
#include "JobThreads.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace obscurion::threadpriority {

uint64_t currentThreadId()
{
    return uint64_t(GetCurrentThreadId());
}

void nameCurrentThread(const char *)
{
    // Thread names are for debuggers there; nothing relies on them.
}

bool apply(uint64_t thread, PriorityLevel level)
{
    const HANDLE handle = OpenThread(
        THREAD_SET_LIMITED_INFORMATION | THREAD_QUERY_LIMITED_INFORMATION, FALSE, DWORD(thread));
    if (!handle)
        return false;
    const BOOL set = SetThreadPriority(
        handle, level == PriorityLevel::High ? THREAD_PRIORITY_HIGHEST : THREAD_PRIORITY_NORMAL);
    CloseHandle(handle);
    return set != FALSE;
}

} // namespace obscurion::threadpriority
