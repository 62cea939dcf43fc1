// SPDX-License-Identifier: GPL-3.0-or-later
#include "EndSignals.h"

#include <csignal>

namespace obscurion {

namespace {

// Picks the ending signals a program may handle and turns two write signals into plain errors. The
// list drops signals that are ignored at the moment of the call, so endSignalsToCatch() must run
// before the program changes their handling itself.
bool ignoredAtStart(int number)
{
    struct sigaction current
    {};
    return ::sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

} // namespace

std::vector<int> endSignalsToCatch()
{
    std::vector<int> numbers = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
                                SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR};
#ifdef SIGSTKFLT
    numbers.push_back(SIGSTKFLT);
#endif
    // The bounds are read at run time, since the C library may keep some real-time signals for
    // itself.
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number)
        numbers.push_back(number);
    std::erase_if(numbers, ignoredAtStart);
    return numbers;
}

void ignoreWriteSignals()
{
    struct sigaction ignore
    {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

} // namespace obscurion
