// SPDX-License-Identifier: GPL-3.0-or-later
#include "Terminal.h"

#include <windows.h>

// After windows.h, whose declarations it needs.
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <string>
#include <vector>

namespace obscurion::cli {

namespace {

std::atomic<int> g_signal{0};

BOOL WINAPI onConsoleEvent(DWORD event)
{
    int none = 0;
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        g_signal.compare_exchange_strong(none, SIGINT);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // The process ends as soon as this returns; holding it gives the work the few
        // seconds Windows allows to stop cleanly, and the process ends when main() does.
        g_signal.compare_exchange_strong(none, SIGTERM);
        Sleep(INFINITE);
        return TRUE;
    default:
        return FALSE;
    }
}

HANDLE handleOf(StandardStream stream)
{
    switch (stream) {
    case StandardStream::Input:
        return GetStdHandle(STD_INPUT_HANDLE);
    case StandardStream::Output:
        return GetStdHandle(STD_OUTPUT_HANDLE);
    case StandardStream::Error:
        break;
    }
    return GetStdHandle(STD_ERROR_HANDLE);
}

QString systemText(DWORD code)
{
    wchar_t *text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString description = text ? QString::fromWCharArray(text).trimmed() : QString::number(code);
    LocalFree(text);
    return description;
}

bool isConsole(HANDLE handle)
{
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr &&
           GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode);
}

bool writeAll(HANDLE handle, const char *data, size_t n)
{
    while (n > 0) {
        DWORD put = 0;
        const DWORD chunk = n > 0x40000000 ? 0x40000000 : DWORD(n);
        if (!WriteFile(handle, data, chunk, &put, nullptr) || put == 0)
            return false;
        data += put;
        n -= put;
    }
    return true;
}

} // namespace

QStringList commandArguments(int, char **)
{
    // The wide command line keeps names that the ANSI code page cannot hold.
    QStringList arguments;
    int count = 0;
    LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return arguments;
    for (int i = 1; i < count; ++i)
        arguments.append(QString::fromWCharArray(wide[i]));
    LocalFree(wide);
    return arguments;
}

bool isTerminal(StandardStream stream)
{
    return isConsole(handleOf(stream));
}

int terminalColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(handleOf(StandardStream::Error), &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

HiddenLine readHiddenLine(const QString &prompt)
{
    HiddenLine line;
    const HANDLE in = handleOf(StandardStream::Input);
    DWORD saved = 0;
    if (!isConsole(in) || !GetConsoleMode(in, &saved)) {
        line.outcome = PromptOutcome::NoTerminal;
        return line;
    }
    SetConsoleMode(in, (saved & ~DWORD(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT |
                           ENABLE_PROCESSED_INPUT);
    writeText(StandardStream::Error, prompt);

    std::wstring typed;
    line.outcome = PromptOutcome::Read;
    for (;;) {
        wchar_t c = 0;
        DWORD n = 0;
        const BOOL ok = ReadConsoleW(in, &c, 1, &n, nullptr);
        if (g_signal.load() != 0) {
            line.outcome = PromptOutcome::Interrupted;
            break;
        }
        if (!ok) {
            line.outcome = PromptOutcome::Failed;
            break;
        }
        if (n == 0 || c == L'\n')
            break;
        typed.push_back(c);
    }
    SetConsoleMode(in, saved);
    writeText(StandardStream::Error, QStringLiteral("\n"));
    if (!typed.empty() && typed.back() == L'\r')
        typed.pop_back();
    if (line.outcome == PromptOutcome::Read)
        line.text = QString::fromWCharArray(typed.data(), qsizetype(typed.size()));
    SecureZeroMemory(typed.data(), typed.size() * sizeof(wchar_t));
    return line;
}

namespace {

BoundedInput readBounded(HANDLE in, qsizetype limit)
{
    BoundedInput input;
    std::vector<char> chunk(65536);
    for (;;) {
        if (g_signal.load() != 0) {
            input.outcome = InputOutcome::Interrupted;
            return input;
        }
        DWORD n = 0;
        const DWORD want =
            DWORD(std::min<qsizetype>(qsizetype(chunk.size()), limit + 1 - input.bytes.size()));
        if (!ReadFile(in, chunk.data(), want, &n, nullptr)) {
            const DWORD code = GetLastError();
            // A pipe whose writer has gone is the end of the input.
            input.outcome = code == ERROR_BROKEN_PIPE ? InputOutcome::Read : InputOutcome::Failed;
            if (input.outcome == InputOutcome::Failed)
                input.error = systemText(code);
            return input;
        }
        if (g_signal.load() != 0) {
            input.outcome = InputOutcome::Interrupted;
            return input;
        }
        if (n == 0) {
            input.outcome = InputOutcome::Read;
            return input;
        }
        if (!input.append(chunk.data(), qsizetype(n), limit))
            return input;
    }
}

} // namespace

BoundedInput readStandardInput(qsizetype limit)
{
    return readBounded(handleOf(StandardStream::Input), limit);
}

BoundedInput readFile(const QString &path, qsizetype limit)
{
    const HANDLE h = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        BoundedInput input;
        input.error = systemText(GetLastError());
        return input;
    }
    BoundedInput input = readBounded(h, limit);
    CloseHandle(h);
    return input;
}

std::optional<FileIdentity> standardStreamIdentity(StandardStream stream)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handleOf(stream), &info))
        return std::nullopt;
    return FileIdentity{uint64_t(info.dwVolumeSerialNumber),
                        (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool writeBytes(StandardStream stream, const char *data, qsizetype size, QString &error)
{
    if (writeAll(handleOf(stream), data, size_t(size)))
        return true;
    error = systemText(GetLastError());
    return false;
}

bool writeText(StandardStream stream, const QString &text)
{
    const HANDLE handle = handleOf(stream);
    if (isConsole(handle)) {
        const std::wstring wide = text.toStdWString();
        DWORD put = 0;
        return WriteConsoleW(handle, wide.data(), DWORD(wide.size()), &put, nullptr) != 0;
    }
    const QByteArray bytes = text.toUtf8();
    return writeAll(handle, bytes.constData(), size_t(bytes.size()));
}

void guardStandardStreams()
{
    // Windows gives files handles of their own, never the standard streams' numbers.
}

void installInterruptHandler()
{
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

int interruptSignal()
{
    return g_signal.load();
}

} // namespace obscurion::cli
