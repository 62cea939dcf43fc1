// SPDX-License-Identifier: GPL-3.0-or-later

/* The self-decryptor: the program at the front of every self-decrypting archive. It asks for
 * the password, decrypts the payload behind its own 12,288-byte image and writes it under a
 * name the user types, into the archive's folder. It uses no C runtime, only kernel32 and
 * user32, so that the whole image stays within the space the archive reserves for it. */

#include "InputBox.h"
#include "StubCipher.h"

enum {
    PasswordCapacity = 4096 + 1,
    NameCapacity = 1024 + 1,
    PathCapacity = 32768,
    /* A divisor of the keystream period, so a block never straddles its wrap. */
    BlockSize = 4 << 20
};

static WCHAR g_password[PasswordCapacity];
static uint8_t g_codes[PasswordCapacity];
static uint8_t g_key[PasswordCapacity * StubKeyBytesPerCharacter];
static WCHAR g_ownPath[PathCapacity];
static WCHAR g_outputPath[PathCapacity];
static WCHAR g_temporaryPath[PathCapacity];
static WCHAR g_outputName[NameCapacity];
static WCHAR g_message[1024];
static WCHAR g_title[64];
static WCHAR g_prompt[128];

typedef struct
{
    HANDLE own;
    HANDLE output;
    LONGLONG payloadLength;
    uint8_t *keystream;
    SIZE_T keystreamSize;
    uint8_t *block;
} Run;

static int textLength(const WCHAR *s)
{
    int n = 0;
    while (s[n])
        ++n;
    return n;
}

static void copyText(WCHAR *dst, const WCHAR *src, int count)
{
    for (int i = 0; i < count; ++i)
        dst[i] = src[i];
    dst[count] = 0;
}

/* The program's own texts are plain ASCII, kept narrow so they take half the room in the
 * image. */
static WCHAR *widen(WCHAR *buffer, const char *text)
{
    WCHAR *at = buffer;
    do
        *at++ = (BYTE)*text;
    while (*text++);
    return buffer;
}

static void showBoxText(const char *title, const WCHAR *text, UINT icon)
{
    MessageBoxW(NULL, text, widen(g_title, title), MB_OK | MB_SETFOREGROUND | icon);
}

static void showBox(const char *title, const char *text, UINT icon)
{
    showBoxText(title, widen(g_message, text), icon);
}

static BOOL askText(const char *title, const char *prompt, WCHAR *text, int capacity)
{
    return showInputBox(widen(g_title, title), widen(g_prompt, prompt), text, capacity);
}

static void showError(DWORD error)
{
    if (!FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, error, 0,
                        g_message, sizeof g_message / sizeof *g_message, NULL)) {
        /* No description known: show the number. */
        const DWORD_PTR arguments[] = {error};
        FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, L"Error %1!u!",
                       0, 0, g_message, sizeof g_message / sizeof *g_message, (va_list *)arguments);
    }
    showBoxText("Error", g_message, MB_ICONSTOP);
}

static DWORD lastErrorOr(DWORD fallback)
{
    const DWORD error = GetLastError();
    return error ? error : fallback;
}

/* The index just past the last path separator. */
static int folderLength(const WCHAR *path)
{
    int folder = 0;
    for (int i = 0; path[i]; ++i) {
        if (path[i] == L'\\' || path[i] == L'/')
            folder = i + 1;
    }
    return folder;
}

/* The archive's own file name without its extension. */
static void defaultOutputName(void)
{
    const int begin = folderLength(g_ownPath);
    int end = textLength(g_ownPath);
    for (int i = end - 1; i > begin; --i) {
        if (g_ownPath[i] == L'.') {
            end = i;
            break;
        }
    }
    int count = end - begin;
    if (count > NameCapacity - 1)
        count = NameCapacity - 1;
    copyText(g_outputName, g_ownPath + begin, count);
}

/* Opens the own file, strengthens the password and computes the keystream, everything that
 * can be done before the output name is known. */
static DWORD prepare(Run *run)
{
    const DWORD pathLength = GetModuleFileNameW(NULL, g_ownPath, PathCapacity);
    if (pathLength == 0 || pathLength >= PathCapacity)
        return lastErrorOr(ERROR_INSUFFICIENT_BUFFER);
    run->own = CreateFileW(g_ownPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, NULL,
                           OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    if (run->own == INVALID_HANDLE_VALUE)
        return GetLastError();
    LARGE_INTEGER size;
    if (!GetFileSizeEx(run->own, &size))
        return GetLastError();
    if (size.QuadPart < StubPayloadOffset)
        return ERROR_HANDLE_EOF;
    run->payloadLength = size.QuadPart - StubPayloadOffset;

    const size_t codeCount =
        stubPasswordCodes((const uint16_t *)g_password, (size_t)textLength(g_password), g_codes);
    const size_t keyLength = codeCount * StubKeyBytesPerCharacter;
    stubStrengthen(g_codes, codeCount, g_key);
    SecureZeroMemory(g_password, sizeof g_password);
    SecureZeroMemory(g_codes, sizeof g_codes);

    if (run->payloadLength == 0)
        return ERROR_SUCCESS;
    run->keystreamSize =
        run->payloadLength < StubKeystreamPeriod ? (SIZE_T)run->payloadLength : StubKeystreamPeriod;
    const SIZE_T blockSize =
        run->payloadLength < BlockSize ? (SIZE_T)run->payloadLength : BlockSize;
    run->keystream =
        VirtualAlloc(NULL, run->keystreamSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    run->block = VirtualAlloc(NULL, blockSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!run->keystream || !run->block)
        return lastErrorOr(ERROR_NOT_ENOUGH_MEMORY);
    stubFillKeystream(stubSeedState(g_key, keyLength, run->payloadLength), g_key, keyLength,
                      run->keystream, run->keystreamSize);
    SecureZeroMemory(g_key, keyLength);
    return ERROR_SUCCESS;
}

/* The archive's folder followed by the name as typed. */
static DWORD buildOutputPath(void)
{
    const int folder = folderLength(g_ownPath);
    const int name = textLength(g_outputName);
    if (folder + name >= PathCapacity)
        return ERROR_FILENAME_EXCED_RANGE;
    copyText(g_outputPath, g_ownPath, folder);
    copyText(g_outputPath + folder, g_outputName, name);
    return ERROR_SUCCESS;
}

static DWORD writePayload(Run *run)
{
    LARGE_INTEGER start;
    start.QuadPart = StubPayloadOffset;
    if (!SetFilePointerEx(run->own, start, NULL, FILE_BEGIN))
        return GetLastError();
    LONGLONG done = 0;
    while (done < run->payloadLength) {
        const LONGLONG left = run->payloadLength - done;
        const DWORD n = left < BlockSize ? (DWORD)left : BlockSize;
        DWORD got = 0;
        if (!ReadFile(run->own, run->block, n, &got, NULL))
            return GetLastError();
        if (got != n)
            return ERROR_HANDLE_EOF;
        /* The keystream table is the payload's length when that is shorter than the period,
         * else the period; every block starts at a multiple of BlockSize, so it never
         * straddles the table's end. */
        stubXor(run->block, run->keystream + done % (LONGLONG)run->keystreamSize, n);
        DWORD written = 0;
        if (!WriteFile(run->output, run->block, n, &written, NULL))
            return GetLastError();
        if (written != n)
            return ERROR_DISK_FULL;
        done += n;
    }
    return ERROR_SUCCESS;
}

/* Creates a new file of a short name of its own in the output's folder, so a rename can
 * later put it in place; names left behind by an earlier run are passed over. */
static DWORD createTemporary(Run *run)
{
    static const char pattern[] = "~obs0000.tmp";
    const int folder = folderLength(g_outputPath);
    if (folder + (int)sizeof pattern > PathCapacity)
        return ERROR_FILENAME_EXCED_RANGE;
    copyText(g_temporaryPath, g_outputPath, folder);
    WCHAR *const name = widen(g_temporaryPath + folder, pattern);
    for (unsigned unique = 0; unique <= 0xFFFF; ++unique) {
        for (int i = 0; i < 4; ++i)
            name[7 - i] = L"0123456789abcdef"[(unique >> 4 * i) & 15];
        run->output = CreateFileW(g_temporaryPath, GENERIC_WRITE, 0, NULL, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, NULL);
        if (run->output != INVALID_HANDLE_VALUE)
            return ERROR_SUCCESS;
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return error;
    }
    return ERROR_FILE_EXISTS;
}

/* Fills a temporary file and only then renames it over the output, so a failure leaves a
 * file of the output's name as it was. */
static DWORD writeOutput(Run *run)
{
    DWORD error = buildOutputPath();
    if (!error)
        error = createTemporary(run);
    if (error)
        return error;
    error = writePayload(run);
    if (!CloseHandle(run->output) && !error)
        error = GetLastError();
    run->output = INVALID_HANDLE_VALUE;
    if (!error && !MoveFileExW(g_temporaryPath, g_outputPath, MOVEFILE_REPLACE_EXISTING))
        error = GetLastError();
    if (error)
        DeleteFileW(g_temporaryPath);
    return error;
}

static UINT runSelfDecryptor(void)
{
    showBox("Obscurion", "Welcome to Obscurion SelfDecryptor!", 0);

    widen(g_password, "Lanterns");
    if (!askText("Obscurion SelfDecryptor", "Please type the password:", g_password,
                 PasswordCapacity)) {
        showError(GetLastError());
        return 1;
    }
    if (!g_password[0])
        return 0;

    showBox("Ready to start",
            "Now you will have to wait while the file is been decrypted. You will be asked for "
            "the output filename later...",
            MB_ICONINFORMATION);

    Run run = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, 0, NULL, 0, NULL};
    DWORD error = prepare(&run);
    if (!error) {
        defaultOutputName();
        if (!askText("Filename", "Please type the output filename:", g_outputName, NameCapacity))
            error = lastErrorOr(ERROR_CANCELLED);
        else if (!g_outputName[0])
            return 0;
    }
    if (!error)
        error = writeOutput(&run);
    if (run.own != INVALID_HANDLE_VALUE)
        CloseHandle(run.own);
    if (error) {
        showError(error);
        return 1;
    }
    showBox("Bye Bye!!!",
            "Your file is ready. If it is corrupt then the password you entered was wrong.",
            MB_ICONINFORMATION);
    return 0;
}

/* The process entry point; there is no C runtime to call it through. */
__attribute__((noreturn)) void RunSelfDecryptor(void)
{
    ExitProcess(runSelfDecryptor());
}
