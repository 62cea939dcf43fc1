// SPDX-License-Identifier: GPL-3.0-or-later
#include "Terminal.h"

#include "EndSignals.h"
#include "NativeName.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace obscurion::cli {

namespace {

// The number of the first signal caught, or 0. The handler sets it, the reading loops below check
// it to end their waits, and interruptSignal() hands it out. Nothing sets it back, so once a stop
// is requested later reads end as interrupted too.
std::atomic<int> g_signal{0};
// A signal handler may only touch an atomic that takes no lock: it could interrupt the very code
// that holds the lock.
static_assert(std::atomic<int>::is_always_lock_free);

void onSignal(int number)
{
    int none = 0;
    // Stores the number only while the flag is still 0, so a later signal does not replace the one
    // that asked first.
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

bool writeAll(int fd, const char *data, size_t n)
{
    // A write may take only part of the bytes, so the loop goes on from where it stopped. One that
    // takes nothing counts as a failure, as it could otherwise repeat forever.
    while (n > 0) {
        const ssize_t put = ::write(fd, data, n);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data += put;
        n -= size_t(put);
    }
    return true;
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
    // The terminal is opened directly, so the prompt does not mix with redirected output. When
    // that fails, standard input and standard error serve instead.
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    const int in = tty >= 0 ? tty : STDIN_FILENO;
    const int out = tty >= 0 ? tty : STDERR_FILENO;

    struct termios saved
    {};
    const bool hasModes = ::tcgetattr(in, &saved) == 0;
    if (hasModes) {
        // Changes a copy, so that the saved modes can be put back. Line mode is switched on so
        // that the terminal handles corrections and passes whole lines. The flush drops anything
        // typed before the echo was off.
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
        // An interrupted read is repeated only if no stop was requested; otherwise the next check
        // ends the prompt. Every way out of the loop is a break, so the modes are restored below
        // in each case.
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
        // An end of input closes the line as Enter does, possibly with nothing typed.
        if (n == 0 || c == '\n')
            break;
        typed.push_back(c);
    }

    if (hasModes)
        ::tcsetattr(in, TCSAFLUSH, &saved);
    // The user's Enter was not echoed, so the cursor is moved to a new line here.
    writeAll(out, "\n", 1);
    if (tty >= 0)
        ::close(tty);
    if (!typed.empty() && typed.back() == '\r')
        typed.pop_back();
    // The terminal drops what comes after its limit and passes the line end alone.
    if (line.outcome == PromptOutcome::Read && qsizetype(typed.size()) >= TerminalLineLimit)
        line.outcome = PromptOutcome::TooLong;
    // The text is filled only for a complete line; after any other outcome it stays empty.
    if (line.outcome == PromptOutcome::Read)
        line.text = QString::fromLocal8Bit(typed.data(), qsizetype(typed.size()));
    // The typed bytes do not linger in freed memory.
    volatile char *wipe = typed.data();
    // Writing through a volatile pointer keeps the compiler from dropping stores to a string that
    // is not read again.
    for (size_t i = 0; i < typed.size(); ++i)
        wipe[i] = 0;
    return line;
}

namespace {

BoundedInput readBounded(int fd, qsizetype limit)
{
    BoundedInput input;
    std::vector<char> chunk(65536);
    for (;;) {
        if (g_signal.load() != 0) {
            input.outcome = InputOutcome::Interrupted;
            return input;
        }
        // A short wait, so that a stop request that comes between two reads is not missed.
        pollfd ready{fd, POLLIN, 0};
        // After at most 100 ms without input the loop returns to the signal check. Any other poll
        // error goes on to the read, which reports it.
        const int polled = ::poll(&ready, 1, 100);
        if (polled == 0 || (polled < 0 && errno == EINTR))
            continue;
        // Asks for at most one byte over the limit, enough to tell that the input is too long.
        // With a limit of 65538 the first read may take 65536 bytes and the next at most 3.
        const size_t want =
            size_t(std::min<qsizetype>(qsizetype(chunk.size()), limit + 1 - input.bytes.size()));
        const ssize_t n = ::read(fd, chunk.data(), want);
        // A descriptor in non-blocking mode may have nothing to give after all, and then waits in
        // poll again.
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0) {
            input.error = QString::fromLocal8Bit(std::strerror(errno));
            input.outcome = InputOutcome::Failed;
            return input;
        }
        if (n == 0) {
            input.outcome = InputOutcome::Read;
            return input;
        }
        // append() has already wiped the bytes and set TooLong when it answers false.
        if (!input.append(chunk.data(), qsizetype(n), limit))
            return input;
    }
}

} // namespace

BoundedInput readStandardInput(qsizetype limit)
{
    return readBounded(STDIN_FILENO, limit);
}

BoundedInput readFile(const QString &path, qsizetype limit)
{
    const QByteArray name = encodeNativeName(path);
    int fd;
    // A named pipe waits here for its writer; Ctrl+C ends the wait.
    do {
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR && g_signal.load() == 0);
    BoundedInput input;
    if (fd < 0) {
        // Tells a wait ended by a stop request from a real failure to open, such as a missing
        // file.
        input.outcome = g_signal.load() != 0 ? InputOutcome::Interrupted : InputOutcome::Failed;
        input.error = QString::fromLocal8Bit(std::strerror(errno));
        return input;
    }
    input = readBounded(fd, limit);
    ::close(fd);
    return input;
}

std::optional<FileIdentity> standardStreamIdentity(StandardStream stream)
{
    struct stat st
    {};
    if (::fstat(descriptorOf(stream), &st) != 0)
        return std::nullopt;
    // Device and inode number together identify a file, whatever path or redirection led to it.
    return FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

bool writeBytes(StandardStream stream, const char *data, qsizetype size, QString &error)
{
    const int fd = descriptorOf(stream);
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size_t(size));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            // A write that returns 0 sets no errno, so a general input/output error is reported in
            // its place.
            error = QString::fromLocal8Bit(std::strerror(put < 0 ? errno : EIO));
            return false;
        }
        data += put;
        size -= qsizetype(put);
    }
    return true;
}

bool writeText(StandardStream stream, const QString &text)
{
    // Names carry their undecodable bytes as they came (an error line shows them escaped).
    const QByteArray bytes = encodeNativeName(text);
    return writeAll(descriptorOf(stream), bytes.constData(), size_t(bytes.size()));
}

void guardStandardStreams()
{
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        // Only a descriptor that is not open is filled. The streams are taken in rising order,
        // which the choice of number below relies on.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is this one, the streams below it being open.
        const int opened = ::open("/dev/null", O_RDWR);
        // If another number came back, it is not the stream's and is closed again.
        if (opened >= 0 && opened != fd)
            ::close(opened);
    }
}

void installInterruptHandler()
{
    struct sigaction action
    {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a pending prompt returns so the terminal's echo can be restored.
    action.sa_flags = 0;
    // One handler serves all these signals, and g_signal tells which of them came.
    for (int number : endSignalsToCatch())
        ::sigaction(number, &action, nullptr);
    ignoreWriteSignals();
}

int interruptSignal()
{
    // Only reads the flag, so it can be asked as often as needed.
    return g_signal.load();
}

} // namespace obscurion::cli
