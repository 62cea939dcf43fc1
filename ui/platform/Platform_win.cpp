// SPDX-License-Identifier: GPL-3.0-or-later
#include "JobThreads.h"
#include "Platform.h"
#include "Tone.h"

#include <QProcess>
#include <QWidget>

#include <windows.h>
#include <winver.h>

#include <cstdint>
#include <cstring>

namespace obscurion {

// Carries out the Platform calls through the Win32 API, leaving the job's threads to JobThreads.
// The longest path reads the version resource: versionRecord finds it, readBlock parses one node
// of its tree within the limit its caller passes, and fileVersionText walks the children to the
// text. Offsets count from the start of the resource, so these helpers share one data pointer and
// pass offsets, not addresses.
void SystemPlatform::setNormalPriority()
{
    (void)SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
    (void)SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
    (void)JobThreads::setLevel(PriorityLevel::Normal);
}

bool SystemPlatform::setHighPriority()
{
    bool set = SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST) != FALSE;
    // The call stands before "&& set" so that it runs even when the thread's priority was refused;
    // the next line keeps the same order for the job's threads.
    set = SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS) != FALSE && set;
    return JobThreads::setLevel(PriorityLevel::High) && set;
}

QString SystemPlatform::userName()
{
    wchar_t buffer[MaxUserNameLength + 1];
    // Goes in as the buffer's capacity and comes back as the characters written, terminator
    // included, hence the "- 1" below. A name over 100 characters does not fit, so the call fails
    // and the result is empty.
    DWORD size = MaxUserNameLength + 1;
    if (!GetUserNameW(buffer, &size) || size == 0)
        return {};
    return QString::fromWCharArray(buffer, int(size) - 1);
}

void SystemPlatform::beep(int hertz, int milliseconds)
{
    if (!toneAudible(hertz, milliseconds))
        return;
    (void)Beep(DWORD(hertz), DWORD(milliseconds));
}

void SystemPlatform::flash(QWidget *window)
{
    if (window)
        (void)FlashWindow(reinterpret_cast<HWND>(window->window()->winId()), TRUE);
}

bool SystemPlatform::shutDown()
{
    return QProcess::startDetached(QStringLiteral("shutdown"), {QStringLiteral("-s")});
}

// The raw command line, so the text after the program's name arrives as it was typed.
QString commandLineAfterProgram(const QStringList &)
{
    const QString line = QString::fromWCharArray(GetCommandLineW());
    qsizetype at = 0;
    if (line.startsWith(QLatin1Char('"'))) {
        // For "C:\My Apps\x.exe" a.txt the space inside the quotes is passed over and a.txt
        // remains. Without a closing quote the whole line counts as the program's name and the
        // result is empty.
        const qsizetype close = line.indexOf(QLatin1Char('"'), 1);
        at = close < 0 ? line.size() : close + 1;
    } else {
        while (at < line.size() && line.at(at) != QLatin1Char(' ') &&
               line.at(at) != QLatin1Char('\t'))
            ++at;
    }
    while (at < line.size() &&
           (line.at(at) == QLatin1Char(' ') || line.at(at) == QLatin1Char('\t')))
        ++at;
    return line.mid(at);
}

namespace {
// One node of a VS_VERSIONINFO tree: length, value length, type, key, value, children,
// each part aligned to 32 bits from the start of the resource.
struct VersionBlock
{
    size_t begin = 0;
    size_t end = 0;
    QString key;
    size_t value = 0;
    size_t valueBytes = 0;
    size_t children = 0;
};

// Rounds up to a multiple of 4: 38 gives 40, and 40 stays 40.
size_t align4(size_t offset)
{
    return (offset + 3) & ~size_t(3);
}

uint16_t word(const uint8_t *data, size_t offset)
{
    uint16_t w;
    std::memcpy(&w, data + offset, sizeof w);
    return w;
}

bool readBlock(const uint8_t *data, size_t limit, size_t begin, VersionBlock &block)
{
    if (begin + 6 > limit)
        return false;
    const size_t length = word(data, begin);
    const size_t valueLength = word(data, begin + 2);
    const bool isText = word(data, begin + 4) == 1;
    // A length below 6 would not even cover the header; refusing it also makes the sibling loops
    // advance on each pass, so they end.
    if (length < 6 || begin + length > limit)
        return false;
    block.begin = begin;
    block.end = begin + length;
    block.key.clear();
    size_t at = begin + 6;
    for (; at + 2 <= block.end; at += 2) {
        const uint16_t c = word(data, at);
        if (c == 0)
            break;
        block.key.append(QChar(c));
    }
    // Steps over the key's terminator. The key VS_VERSION_INFO has 15 characters, so in the root
    // its terminator is at 6 + 30 = 36 and the value starts at align4(38) = 40.
    block.value = align4(at + 2);
    // Text values give their length in 16-bit characters, binary ones in bytes.
    block.valueBytes = isText ? valueLength * 2 : valueLength;
    // Clipped to the block, so stringValue cannot read past its end.
    if (block.value + block.valueBytes > block.end)
        block.valueBytes = block.value > block.end ? 0 : block.end - block.value;
    block.children = align4(block.value + block.valueBytes);
    return true;
}

QString stringValue(const uint8_t *data, const VersionBlock &block)
{
    QString text;
    for (size_t at = block.value; at + 2 <= block.value + block.valueBytes; at += 2) {
        const uint16_t c = word(data, at);
        if (c == 0)
            break;
        text.append(QChar(c));
    }
    return text;
}

// The "FileVersion" text of the first string table.
QString fileVersionText(const uint8_t *data, const VersionBlock &root)
{
    VersionBlock child;
    for (size_t at = root.children; readBlock(data, root.end, at, child); at = align4(child.end)) {
        if (child.key != QLatin1String("StringFileInfo"))
            continue;
        VersionBlock table;
        if (!readBlock(data, child.end, child.children, table))
            return {};
        VersionBlock entry;
        for (size_t e = table.children; readBlock(data, table.end, e, entry);
             e = align4(entry.end)) {
            if (entry.key == QLatin1String("FileVersion"))
                return stringValue(data, entry);
        }
    }
    return {};
}
} // namespace

std::optional<VersionRecord> SystemPlatform::versionRecord()
{
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16)); // RT_VERSION
    if (!found)
        return std::nullopt;
    HGLOBAL loaded = LoadResource(nullptr, found);
    const auto *data = loaded ? static_cast<const uint8_t *>(LockResource(loaded)) : nullptr;
    const size_t size = SizeofResource(nullptr, found);
    if (!data)
        return std::nullopt;

    VersionBlock root;
    // valueBytes is already clipped, so this size check keeps the copy below inside the resource.
    if (!readBlock(data, size, 0, root) || root.valueBytes < sizeof(VS_FIXEDFILEINFO))
        return std::nullopt;
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, data + root.value, sizeof fixed);
    if (fixed.dwSignature != 0xFEEF04BD)
        return std::nullopt;
    // Each 32-bit half packs two numbers: 0x00010002 gives 1 and 2.
    return VersionRecord{int(HIWORD(fixed.dwFileVersionMS)), int(LOWORD(fixed.dwFileVersionMS)),
                         int(HIWORD(fixed.dwFileVersionLS)), int(LOWORD(fixed.dwFileVersionLS)),
                         fileVersionText(data, root)};
}

} // namespace obscurion
