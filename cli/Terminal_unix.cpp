// SPDX-License-Identifier: GPL-3.0-or-later
#include "Terminal.h"

#include "NativeName.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace obscurion::cli {

namespace {

std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void onSignal(int number)
{
    int none = 0;
    g_signal.compare_exchange_strong(none, number);
}

int descriptorOf(StandardStream stream)
{
    switch (stream) {
    case StandardStream::Input:
        return STDIN_FILENO;
    case StandardStream::Output:
        return STDOUT_FILENO;
    case StandardStream::Error:
        break;
    }
    return STDERR_FILENO;
}

void writeAll(int fd, const char *data, size_t n)
{
    while (n > 0) {
        const ssize_t put = ::write(fd, data, n);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return;
        data += put;
        n -= size_t(put);
    }
}

} // namespace

QStringList commandArguments(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(decodeNativeName(QByteArray(argv[i])));
    return arguments;
}

bool isTerminal(StandardStream stream)
{
    return ::isatty(descriptorOf(stream)) == 1;
}

int terminalColumns()
{
    struct winsize size
    {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

HiddenLine readHiddenLine(const QString &prompt)
{
    HiddenLine line;
    if (!isTerminal(StandardStream::Input)) {
        line.outcome = PromptOutcome::NoTerminal;
        return line;
    }
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    const int in = tty >= 0 ? tty : STDIN_FILENO;
    const int out = tty >= 0 ? tty : STDERR_FILENO;

    struct termios saved
    {};
    const bool hasModes = ::tcgetattr(in, &saved) == 0;
    if (hasModes) {
        struct termios silent = saved;
        silent.c_lflag &= ~tcflag_t(ECHO);
        silent.c_lflag |= ICANON;
        ::tcsetattr(in, TCSAFLUSH, &silent);
    }
    const QByteArray promptBytes = prompt.toUtf8();
    writeAll(out, promptBytes.constData(), size_t(promptBytes.size()));

    std::string typed;
    line.outcome = PromptOutcome::Read;
    for (;;) {
        char c;
        const ssize_t n = ::read(in, &c, 1);
        if (n < 0 && errno == EINTR && g_signal.load() == 0)
            continue;
        if (g_signal.load() != 0) {
            line.outcome = PromptOutcome::Interrupted;
            break;
        }
        if (n < 0) {
            line.outcome = PromptOutcome::Failed;
            break;
        }
        if (n == 0 || c == '\n')
            break;
        typed.push_back(c);
    }

    if (hasModes)
        ::tcsetattr(in, TCSAFLUSH, &saved);
    writeAll(out, "\n", 1);
    if (tty >= 0)
        ::close(tty);
    if (!typed.empty() && typed.back() == '\r')
        typed.pop_back();
    if (line.outcome == PromptOutcome::Read)
        line.text = QString::fromLocal8Bit(typed.data(), qsizetype(typed.size()));
    // The typed bytes do not linger in freed memory.
    volatile char *wipe = typed.data();
    for (size_t i = 0; i < typed.size(); ++i)
        wipe[i] = 0;
    return line;
}

QByteArray readAllStandardInput()
{
    QByteArray all;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR && g_signal.load() == 0)
            continue;
        if (n <= 0)
            break;
        all.append(chunk, n);
    }
    return all;
}

void writeText(StandardStream stream, const QString &text)
{
    // Names carry their undecodable bytes as they came (an error line shows them escaped).
    const QByteArray bytes = encodeNativeName(text);
    writeAll(descriptorOf(stream), bytes.constData(), size_t(bytes.size()));
}

void installInterruptHandler()
{
    struct sigaction action
    {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a pending prompt returns so the terminal's echo can be restored.
    action.sa_flags = 0;
    for (int number : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(number, &action, nullptr);
}

int interruptSignal()
{
    return g_signal.load();
}

} // namespace obscurion::cli
