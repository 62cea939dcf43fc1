// SPDX-License-Identifier: GPL-3.0-or-later

/* The self-decryptor: the program at the front of every self-decrypting archive. It asks for
 * the password, decrypts the payload behind its own 12,288-byte image and writes it under a
 * name the user types, in the archive's folder unless the name is absolute; an existing file
 * is replaced only when the user agrees. It uses no C runtime, only kernel32 and user32, so
 * that the whole image stays within the space the archive reserves for it. */

#include "InputBox.h"
#include "StubCipher.h"

enum {
    PasswordCapacity = 4096 + 1,
    NameCapacity = 1024 + 1,
    PathCapacity = 32768,
    /* A divisor of the keystream period, so a block never straddles its wrap. */
    BlockSize = 1 << 20,
    /* Blocks read and decrypted ahead of the writes. */
    BlockCount = 8
};

/* The mark of a self-decrypting archive of this format: a section of its own that readers
 * find through the section table, so an archive is recognised whatever build made its
 * program. The build keeps the section, although no code refers to it. */
__attribute__((section(StubMarkerSection)))
const StubArchiveMarker ObscurionArchiveMarker = {StubMarkerName, StubFormatVersion};

static WCHAR g_password[PasswordCapacity];
static uint8_t g_codes[PasswordCapacity];
static uint8_t g_key[PasswordCapacity * StubKeyBytesPerCharacter];
static WCHAR g_ownPath[PathCapacity];
static WCHAR g_outputPath[PathCapacity];
static WCHAR g_temporaryPath[PathCapacity];
static WCHAR g_outputName[NameCapacity];
static WCHAR g_message[1024];
static WCHAR g_question[PathCapacity + 64];
static WCHAR g_title[64];
static WCHAR g_prompt[128];

/* A count one thread raises and the other waits for; the event is set after each change. */
typedef struct
{
    ULONGLONG value;
    HANDLE changed;
} Count;

/* A second thread computes the keystream and reads and decrypts the payload a few blocks
 * ahead, beginning while "Ready to start" and the output-name prompt are still shown; the
 * main thread writes the blocks once the name is known. */
typedef struct
{
    HANDLE own;
    HANDLE output;
    HANDLE decrypter;
    LONGLONG payloadLength;
    size_t codeCount;
    size_t keyLength;
    uint8_t *keystream;
    SIZE_T keystreamSize;
    uint8_t *blocks;
    /* Shared between the threads. */
    Count decrypted; /* blocks ready to be written */
    Count room;      /* blocks that may be decrypted: those written plus BlockCount */
    DWORD failure;   /* the first failure of either thread, which ends both */
} Run;

static Run g_run;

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

static WCHAR *appendNarrow(WCHAR *at, const char *text)
{
    while (*text)
        *at++ = (BYTE)*text++;
    return at;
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

static BOOL isSeparator(WCHAR c)
{
    return c == L'\\' || c == L'/';
}

/* The index just past the last path separator, or past the drive of "D:name". */
static int folderLength(const WCHAR *path)
{
    int folder = 0;
    for (int i = 0; path[i]; ++i) {
        if (isSeparator(path[i]) || path[i] == L':')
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

static ULONGLONG blockTotal(const Run *run)
{
    return ((ULONGLONG)run->payloadLength + BlockSize - 1) / BlockSize;
}

static uint8_t *blockAt(const Run *run, ULONGLONG k)
{
    return run->blocks + (k % BlockCount) * BlockSize;
}

static DWORD blockLength(const Run *run, ULONGLONG k)
{
    const LONGLONG left = run->payloadLength - (LONGLONG)(k * BlockSize);
    return left < BlockSize ? (DWORD)left : BlockSize;
}

/* Sets a count, and the failure if it is the first, and wakes the other thread; a failure
 * wakes both. The release store makes the blocks behind the count visible first. */
static void publish(Run *run, Count *count, ULONGLONG value, DWORD failure)
{
    DWORD none = ERROR_SUCCESS;
    if (failure) {
        __atomic_compare_exchange_n(&run->failure, &none, failure, 0, __ATOMIC_SEQ_CST,
                                    __ATOMIC_SEQ_CST);
        SetEvent(run->decrypted.changed);
        SetEvent(run->room.changed);
    }
    __atomic_store_n(&count->value, value, __ATOMIC_RELEASE);
    SetEvent(count->changed);
}

/* Waits until the count passes k or either thread has failed; returns the failure. The
 * events reset themselves, and each is waited for by one thread only, so no wake-up is
 * lost: a change after the test leaves the event set. */
static DWORD waitPast(Run *run, Count *count, ULONGLONG k)
{
    for (;;) {
        const DWORD failure = __atomic_load_n(&run->failure, __ATOMIC_SEQ_CST);
        if (failure || __atomic_load_n(&count->value, __ATOMIC_ACQUIRE) > k)
            return failure;
        WaitForSingleObject(count->changed, INFINITE);
    }
}

static DWORD WINAPI decryptAhead(LPVOID parameter);

/* Opens the own file, strengthens the password and sets the decrypting thread going. */
static DWORD prepare(Run *run)
{
    const DWORD pathLength = GetModuleFileNameW(NULL, g_ownPath, PathCapacity);
    if (pathLength == 0 || pathLength >= PathCapacity)
        return lastErrorOr(ERROR_INSUFFICIENT_BUFFER);
    /* Shared for reading only: while it is open, nothing can replace or delete the archive,
     * not even an output name that names the archive itself. */
    const HANDLE own = CreateFileW(g_ownPath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                                   FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    if (own == INVALID_HANDLE_VALUE)
        return GetLastError();
    run->own = own;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(run->own, &size))
        return GetLastError();
    if (size.QuadPart < StubPayloadOffset)
        return ERROR_HANDLE_EOF;
    run->payloadLength = size.QuadPart - StubPayloadOffset;

    run->keyLength = run->codeCount * StubKeyBytesPerCharacter;
    stubStrengthen(g_codes, run->codeCount, g_key);
    SecureZeroMemory(g_codes, sizeof g_codes);

    if (run->payloadLength == 0)
        return ERROR_SUCCESS;
    run->keystreamSize =
        run->payloadLength < StubKeystreamPeriod ? (SIZE_T)run->payloadLength : StubKeystreamPeriod;
    const SIZE_T blocksSize = run->payloadLength < BlockCount * BlockSize
                                  ? (SIZE_T)run->payloadLength
                                  : BlockCount * BlockSize;
    run->keystream =
        VirtualAlloc(NULL, run->keystreamSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    run->blocks = VirtualAlloc(NULL, blocksSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!run->keystream || !run->blocks)
        return lastErrorOr(ERROR_NOT_ENOUGH_MEMORY);
    run->decrypted.changed = CreateEventW(NULL, FALSE, FALSE, NULL);
    run->room.changed = CreateEventW(NULL, FALSE, FALSE, NULL);
    if (!run->decrypted.changed || !run->room.changed)
        return GetLastError();
    run->room.value = BlockCount;
    run->decrypter = CreateThread(NULL, 0, decryptAhead, run, 0, NULL);
    return run->decrypter ? ERROR_SUCCESS : GetLastError();
}

static DWORD WINAPI decryptAhead(LPVOID parameter)
{
    Run *const run = parameter;
    stubFillKeystream(stubSeedState(g_key, run->keyLength, run->payloadLength), g_key,
                      run->keyLength, run->keystream, run->keystreamSize);
    SecureZeroMemory(g_key, run->keyLength);

    for (ULONGLONG k = 0; k < blockTotal(run); ++k) {
        if (waitPast(run, &run->room, k))
            break;
        uint8_t *const block = blockAt(run, k);
        const DWORD n = blockLength(run, k);
        const ULONGLONG offset = StubPayloadOffset + k * BlockSize;
        OVERLAPPED at = {.Offset = (DWORD)offset, .OffsetHigh = (DWORD)(offset >> 32)};
        DWORD got = 0;
        const BOOL read = ReadFile(run->own, block, n, &got, &at);
        if (got != n) {
            publish(run, &run->decrypted, k, read ? ERROR_HANDLE_EOF : GetLastError());
            break;
        }
        /* The keystream table is the payload's length when that is shorter than the period,
         * else the period; blocks start at multiples of BlockSize, so none straddles the
         * table's end. */
        stubXor(block, run->keystream + (k * BlockSize) % run->keystreamSize, n);
        publish(run, &run->decrypted, k + 1, ERROR_SUCCESS);
    }
    return 0;
}

/* Ends the decrypting thread, if it still runs, and waits until it has. */
static void stopDecrypting(Run *run)
{
    if (!run->decrypter)
        return;
    publish(run, &run->room, run->room.value, ERROR_CANCELLED);
    WaitForSingleObject(run->decrypter, INFINITE);
}

/* A path of MAX_PATH (260) characters or more opens only in its extended form, which the
 * system takes as it stands: it is made full first (the folder in front, "." and ".."
 * resolved, "/" turned into "\"). From this length on the temporary name beside it could
 * pass the limit. */
static DWORD extendLongPath(void)
{
    if (textLength(g_outputPath) < 248)
        return ERROR_SUCCESS;
    const DWORD n = GetFullPathNameW(g_outputPath, PathCapacity - 8, g_temporaryPath, NULL);
    if (n == 0 || n >= PathCapacity - 8)
        return ERROR_FILENAME_EXCED_RANGE;
    /* \\server\share becomes \\?\UNC\server\share. */
    const int unc = isSeparator(g_temporaryPath[0]) && isSeparator(g_temporaryPath[1]);
    WCHAR *const at = appendNarrow(g_outputPath, unc ? "\\\\?\\UNC" : "\\\\?\\");
    copyText(at, g_temporaryPath + unc, (int)n - unc);
    return ERROR_SUCCESS;
}

/* A name with a drive letter (D:\out.txt) or a UNC name (\\server\share\out.txt) is taken
 * as it stands; any other name after the archive's folder. */
static DWORD buildOutputPath(void)
{
    const BOOL absolute =
        g_outputName[1] == L':' || (isSeparator(g_outputName[0]) && isSeparator(g_outputName[1]));
    const int folder = absolute ? 0 : folderLength(g_ownPath);
    const int name = textLength(g_outputName);
    if (folder + name >= PathCapacity)
        return ERROR_FILENAME_EXCED_RANGE;
    copyText(g_outputPath, g_ownPath, folder);
    copyText(g_outputPath + folder, g_outputName, name);
    return extendLongPath();
}

static DWORD writePayload(Run *run)
{
    for (ULONGLONG k = 0; k < blockTotal(run); ++k) {
        const DWORD failure = waitPast(run, &run->decrypted, k);
        if (failure)
            return failure;
        const DWORD n = blockLength(run, k);
        DWORD written = 0;
        if (!WriteFile(run->output, blockAt(run, k), n, &written, NULL))
            return GetLastError();
        if (written != n)
            return ERROR_DISK_FULL;
        publish(run, &run->room, k + 1 + BlockCount, ERROR_SUCCESS);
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
    for (;;) {
        run->output = CreateFileW(g_temporaryPath, GENERIC_WRITE, 0, NULL, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, NULL);
        if (run->output != INVALID_HANDLE_VALUE)
            return ERROR_SUCCESS;
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return error;
        /* The four digits count up in hexadecimal, from 0000 to ffff. */
        int i = 7;
        while (name[i] == L'f')
            name[i--] = L'0';
        if (i < 4)
            return ERROR_FILE_EXISTS;
        name[i] = name[i] == L'9' ? L'a' : name[i] + 1;
    }
}

/* Whether the user lets an existing file of the output's name be replaced; a mistyped
 * password would otherwise put garbage in place of the original. No is the default. */
static BOOL mayReplace(void)
{
    WCHAR *at = appendNarrow(g_question, "The file ");
    for (const WCHAR *c = g_outputPath; *c;)
        *at++ = *c++;
    *appendNarrow(at, " already exists. Replace it?") = 0;
    return MessageBoxW(NULL, g_question, widen(g_title, "Obscurion SelfDecryptor"),
                       MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION | MB_SETFOREGROUND) == IDYES;
}

/* Fills a temporary file and only then puts it in place, so a failure leaves a file of the
 * output's name as it was; an existing file is replaced through ReplaceFileW, which keeps
 * its attributes. */
static DWORD writeOutput(Run *run, BOOL replacing)
{
    DWORD error = createTemporary(run);
    if (error)
        return error;
    error = writePayload(run);
    if (!CloseHandle(run->output) && !error)
        error = GetLastError();
    if (!error && !(replacing ? ReplaceFileW(g_outputPath, g_temporaryPath, NULL,
                                             REPLACEFILE_IGNORE_MERGE_ERRORS, NULL, NULL)
                              : MoveFileExW(g_temporaryPath, g_outputPath, 0)))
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
    Run *const run = &g_run;
    run->codeCount =
        stubPasswordCodes((const uint16_t *)g_password, (size_t)textLength(g_password), g_codes);
    SecureZeroMemory(g_password, sizeof g_password);
    if (run->codeCount == StubPasswordRefused) {
        showBox("Error",
                "The password has a character that Windows-1252 cannot hold. A password may use "
                "only the characters of Windows-1252.",
                MB_ICONSTOP);
        return 1;
    }
    /* An archive is built with at most the first characters of a password, and so the
     * same typed password opens it. */
    if (run->codeCount > StubPasswordLimit)
        run->codeCount = StubPasswordLimit;

    /* The run is shared with the decrypting thread, which may run until the process ends.
     * Its work begins before "Ready to start" is shown; a failure is reported after that
     * box. */
    DWORD error = prepare(run);

    showBox("Ready to start",
            "Now you will have to wait while the file is been decrypted. You will be asked for "
            "the output filename later...",
            MB_ICONINFORMATION);

    if (!error) {
        defaultOutputName();
        if (!askText("Filename", "Please type the output filename:", g_outputName, NameCapacity))
            error = lastErrorOr(ERROR_CANCELLED);
        else if (!g_outputName[0])
            return 0;
    }
    if (!error)
        error = buildOutputPath();
    if (!error) {
        /* Opened for no access, a file opens whoever holds it; a folder does not. */
        const HANDLE existing =
            CreateFileW(g_outputPath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        NULL, OPEN_EXISTING, 0, NULL);
        const BOOL exists = existing != INVALID_HANDLE_VALUE;
        if (exists)
            CloseHandle(existing);
        if (exists && !mayReplace())
            return 0;
        error = writeOutput(run, exists);
    }
    stopDecrypting(run);
    if (run->own)
        CloseHandle(run->own);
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
