// SPDX-License-Identifier: GPL-3.0-or-later
#include "StorageFacts.h"

#include <algorithm>

namespace obscurion {

namespace storage {

bool extentsShared(uint32_t flags)
{
    return (flags & ExtentShared) != 0;
}

std::optional<bool> rotationalFromText(const QByteArray &text)
{
    // The text may end in a newline, which has to go before the comparison. Anything but the two
    // digits, an empty read included, counts as unknown rather than as either kind of disk.
    const QByteArray value = text.trimmed();
    if (value == "1")
        return true;
    if (value == "0")
        return false;
    return std::nullopt;
}

} // namespace storage

namespace {

QString mebibytes(int64_t bytes)
{
    const int64_t MiB = int64_t(1) << 20;
    // Rounds up, so a single byte shows as 1 MiB and not as 0; a negative count shows as 0.
    return QStringLiteral("%1 MiB").arg((std::max<int64_t>(bytes, 0) + MiB - 1) / MiB);
}

QString typeOr(const StorageFacts &facts, const char *fallback)
{
    return facts.fileSystemType.isEmpty() ? QString::fromLatin1(fallback) : facts.fileSystemType;
}

void windowsWarnings(const StorageFacts &facts, QStringList &reasons)
{
    namespace w = storage::windows;
    const uint32_t a = facts.windowsAttributes;
    // The tag counts only when the attributes mark a reparse point. Otherwise it is 0, which
    // matches none of the tags tested below.
    const uint32_t tag = (a & w::ReparsePoint) ? facts.reparseTag : 0;
    if (a & w::Compressed)
        reasons << QStringLiteral("NTFS-compressed, so changed data goes to new clusters");
    if (a & w::Encrypted)
        reasons << QStringLiteral("EFS-encrypted; copies made when it was encrypted may remain");
    // Any of these signs gives the one cloud reason, so a file showing several is not listed
    // twice. The mask clears bits 12 to 15, in which cloud tags differ: 0x9000601A becomes
    // 0x9000001A and matches.
    if ((a & (w::Offline | w::RecallOnOpen | w::RecallOnDataAccess)) ||
        (tag & w::TagCloudMask) == w::TagCloud || tag == w::TagOneDrive)
        reasons << QStringLiteral("a cloud placeholder (OneDrive), whose data the provider keeps");
    if (tag == w::TagWof)
        reasons << QStringLiteral("compressed by the system (compact /EXE), so the overwrite "
                                  "goes to new clusters");
    if (tag == w::TagDedup)
        reasons << QStringLiteral("deduplicated; its data stays in the volume's chunk store");
    if (facts.shadowCopies.value_or(false))
        reasons << QStringLiteral("the volume keeps shadow copies with the old data");
}

} // namespace

// The tests are independent, so one file can collect several reasons, the general ones ahead of
// those for Windows. An optional fact that is unknown adds none.
QStringList overwriteWarnings(const StorageFacts &facts)
{
    QStringList reasons;
    const FileSystemTraits &t = facts.traits;
    const QString type = typeOr(facts, "the file system");
    if (t.copyOnWrite)
        reasons << type + QStringLiteral(" writes changed blocks to new places (copy-on-write)");
    if (t.logStructured)
        reasons << type + QStringLiteral(" writes changed blocks to new places (log-structured)");
    if (t.inMemory)
        reasons << type + QStringLiteral(" holds files in memory, which may have gone to swap");
    if (t.network)
        reasons << type + QStringLiteral(" is a network file system; the server decides where "
                                         "bytes go");
    if (t.layered)
        reasons << type + QStringLiteral(" is layered; the lower layer's copy is never touched");
    if (facts.sharedExtents.value_or(false))
        reasons << QStringLiteral("its blocks are shared with another file or a snapshot");
    // The default is true here, unlike the other optional facts, because it is the false value
    // that warns.
    if (!facts.rotational.value_or(true))
        reasons << QStringLiteral("on an SSD or flash drive, which writes blocks to new places");
    windowsWarnings(facts, reasons);
    return reasons;
}

Status checkRewriteFits(const StorageFacts &facts, int64_t length)
{
    if (facts.freeBytes < 0 || length <= 0)
        return {};
    const bool copyOnWrite = facts.traits.copyOnWrite || facts.sharedExtents.value_or(false);
    // Only the part of the rewrite inside the present file is compared with what is allocated. A
    // 10 MiB file with 4 MiB on disk, rewritten whole, needs 6 MiB. The difference is negative
    // when whole blocks take more than the length, hence the floor of 0.
    const int64_t holes =
        facts.allocatedBytes >= 0
            ? std::max<int64_t>(0, std::min(length, facts.length) - facts.allocatedBytes)
            : 0;
    // On copy-on-write storage the full length already covers the holes, so the two are not added.
    const int64_t needed = copyOnWrite ? length : holes;
    if (needed <= facts.freeBytes)
        return {};
    // The causes are tried in the order that decided the need, the file system's own habit before
    // shared blocks. The last branch is reached only with holes larger than the free space.
    QString why;
    if (facts.traits.copyOnWrite)
        why = typeOr(facts, "this file system") +
              QStringLiteral(" writes every rewritten block to a new place (copy-on-write)");
    else if (facts.sharedExtents.value_or(false))
        why = QStringLiteral("the file's blocks are shared with another file or a snapshot, so "
                             "every rewritten block takes a new place");
    else
        why = QStringLiteral("the file has holes that take space as they are written");
    return EngineError{ErrorNumber::DiskFull,
                       QStringLiteral("Not enough free space: %1; the rewrite needs %2, and the "
                                      "file system has %3 free. Nothing was changed.")
                           .arg(why, mebibytes(needed), mebibytes(facts.freeBytes))};
}

Status checkRewriteFits(const QString &path, int64_t length)
{
    const std::optional<StorageFacts> facts = storageFactsOf(path);
    // A file that cannot be examined passes, in line with unknown facts refusing nothing; success
    // here is therefore no proof that the space is there.
    if (!facts)
        return {};
    return checkRewriteFits(*facts, length);
}

} // namespace obscurion
