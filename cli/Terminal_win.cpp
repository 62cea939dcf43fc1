// SPDX-License-Identifier: GPL-3.0-or-later
#include "Terminal.h"

#include "Win32Path.h"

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

// A console program that loads user32 (the static Qt Core does) no longer receives the
// console's log-off and shut-down events: Windows tells it through its top-level windows, as
// it tells a window program. A hidden window on a thread of its own hears it.
LRESULT CALLBACK onSessionMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    int none = 0;
    switch (message) {
    case WM_QUERYENDSESSION:
        // Refused, so that the file in work can be put back first; the end can go on when
        // the program has ended.
        g_signal.compare_exchange_strong(none, SIGTERM);
        ShutdownBlockReasonCreate(window, L"Stopping: the file in work is put back as it was");
        return FALSE;
    case WM_ENDSESSION:
        if (wParam) {
            // The session ends anyway, and the process with it as soon as this returns:
            // holding it gives the work the seconds Windows allows to stop cleanly.
            g_signal.compare_exchange_strong(none, SIGTERM);
            Sleep(INFINITE);
        }
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

DWORD WINAPI listenForSessionEnd(LPVOID)
{
    WNDCLASSW kind = {};
    kind.lpfnWndProc = onSessionMessage;
    kind.hInstance = GetModuleHandleW(nullptr);
    kind.lpszClassName = L"ObscurionCliSessionEnd";
    if (!RegisterClassW(&kind))
        return 0;
    // Top-level (a message-only window hears no session end), never shown.
    if (!CreateWindowExW(0, kind.lpszClassName, L"obscurion-cli", WS_OVERLAPPED, 0, 0, 0, 0,
                         nullptr, nullptr, kind.hInstance, nullptr))
        return 0;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    return 0;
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
        // Ctrl+C ends the read with nothing read (or with ERROR_OPERATION_ABORTED), and the
        // handler runs on a thread of its own, maybe only after that: the empty read is
        // itself the interruption. Ctrl+Z comes as a character, an Enter as "\r\n".
        if (g_signal.load() != 0 || (ok && n == 0) ||
            (!ok && GetLastError() == ERROR_OPERATION_ABORTED)) {
            int none = 0;
            g_signal.compare_exchange_strong(none, SIGINT);
            line.outcome = PromptOutcome::Interrupted;
            break;
        }
        if (!ok) {
            line.outcome = PromptOutcome::Failed;
            break;
        }
        if (c == L'\n')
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
    const HANDLE h = CreateFileW(obscurion::win32Path(path).c_str(), GENERIC_READ,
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
    if (HANDLE listener = CreateThread(nullptr, 0, listenForSessionEnd, nullptr, 0, nullptr))
        CloseHandle(listener);
}

int interruptSignal()
{
    return g_signal.load();
}

} // namespace obscurion::cli
