// SPDX-License-Identifier: GPL-3.0-or-later
#include "EndRequests.h"

#include "EndSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace obscurion {

namespace {

// Carries a signal from its handler to Qt's event loop through a pipe: the handler writes a byte,
// then the notifier wakes, drains the pipe and emits endRequested(). The pipe is global because a
// signal handler gets no object pointer. The constructor opens it before installing handlers, and
// the destructor restores the old actions before closing it.
int g_pipe[2] = {-1, -1};

// Only async-signal-safe work here: one byte into the pipe the window thread watches.
void onEndSignal(int)
{
    const char byte = 1;
    // The interrupted code may be about to read errno, which write() can change.
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

struct EndRequests::Listener
{
    std::unique_ptr<QSocketNotifier> notifier;
    /// Each signal caught, with what it did before.
    std::vector<std::pair<int, struct sigaction>> previous;
};

EndRequests::EndRequests(QObject *parent)
    : QObject(parent), m_listener(std::make_unique<Listener>())
{
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_listener->notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(m_listener->notifier.get(), &QSocketNotifier::activated, this, [this] {
        // The read end is non-blocking, so the loop ends once the pipe is empty; signals that
        // piled up give one endRequested().
        char bytes[16];
        while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
        }
        emit endRequested();
    });
    struct sigaction action = {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : endSignalsToCatch()) {
        struct sigaction before = {};
        if (::sigaction(number, &action, &before) == 0)
            m_listener->previous.emplace_back(number, before);
    }
    // Only queried here, before ignoreWriteSignals(), so the destructor can restore the earlier
    // actions.
    for (int number : {SIGPIPE, SIGXFSZ}) {
        struct sigaction before = {};
        if (::sigaction(number, nullptr, &before) == 0)
            m_listener->previous.emplace_back(number, before);
    }
    ignoreWriteSignals();
}

EndRequests::~EndRequests()
{
    // Without a notifier pipe2() failed and no handler was installed.
    if (!m_listener->notifier)
        return;
    for (const auto &[number, before] : m_listener->previous)
        ::sigaction(number, &before, nullptr);
    m_listener->notifier.reset();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

} // namespace obscurion
