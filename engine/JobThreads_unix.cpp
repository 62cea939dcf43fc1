// SPDX-License-Identifier: GPL-3.0-or-later
// Linux keeps a nice value per thread, set through the thread's id.
#include "JobThreads.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace obscurion::threadpriority {

namespace {
constexpr int HighNice = -10;
}

uint64_t currentThreadId()
{
    return uint64_t(::syscall(SYS_gettid));
}

void nameCurrentThread(const char *name)
{
    (void)::prctl(PR_SET_NAME, name, 0, 0, 0);
}

bool apply(uint64_t thread, PriorityLevel level)
{
    const int nice = level == PriorityLevel::High ? HighNice : 0;
    return ::setpriority(PRIO_PROCESS, id_t(thread), nice) == 0;
}

} // namespace obscurion::threadpriority
