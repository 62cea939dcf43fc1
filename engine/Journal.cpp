// SPDX-License-Identifier: GPL-3.0-or-later
#include "Journal.h"

#include "JournalNames.h"
#include "NativeName.h"
#include "SectorChecksum.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace obscurion {

namespace {

/// The journals this process holds, which are no interrupted runs, and what a listing of a
/// folder found when it held nothing else: a command over thousands of files looks up each
/// one, and the folder is empty or holds only its own journal nearly always.
struct JournalRegistry
{
    std::mutex mutex;
    // Compared as text: create() and findInterruptedRuns() both build a path as folder, slash and
    // name, so a journal is recognised when both are given the same spelling of the folder.
    std::set<QString> live;
    // Both times are nanoseconds: the folder's change time and the clock, each read before the
    // names were listed.
    struct Listing
    {
        int64_t changed = 0;
        int64_t listed = 0;
    };
    std::map<QString, Listing> quiet; // folders with no journal but our own
};

JournalRegistry &registry()
{
    static JournalRegistry r;
    return r;
}

// Drops the cached listings of all folders. write() and remove() call it before they touch the
// disk, so the next search lists anew.
void forgetListings()
{
    std::lock_guard lock(registry().mutex);
    registry().quiet.clear();
}

// Exactly eight characters with no terminating zero, so sizeof gives 8; FileMagic below has a
// terminator, which its users subtract.
constexpr char RecordMagic[8] = {'O', 'B', 'S', 'C', 'R', 'E', 'C', '1'};
constexpr char FileMagic[] = "Obscurion journal 1\n";
constexpr int64_t HeaderSize = 4096;
// findInterruptedRuns() compares an error's description with this text, because a file with a
// wrong header fails with the same BadFileFormat number and must not be deleted as an empty
// journal.
const QString NoRecord = QStringLiteral("the journal holds no whole record");
/// A path longer than this is no path a system takes.
constexpr uint32_t MaxPathBytes = 64 * 1024;

// Appends values in the machine's own byte order and without padding; Reader must take them back
// in the same order and widths.
class Writer
{
public:
    void u32(uint32_t v) { raw(&v, 4); }
    void u64(uint64_t v) { raw(&v, 8); }
    void raw(const void *data, size_t n)
    {
        m_bytes.append(static_cast<const char *>(data), qsizetype(n));
    }
    QByteArray &bytes() { return m_bytes; }

private:
    QByteArray m_bytes;
};

// A cursor over bytes it does not own. A read that would pass the end fails and leaves both the
// position and the output as they were.
class Reader
{
public:
    explicit Reader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
    bool raw(void *out, size_t n)
    {
        // m_at never exceeds the size, so this subtraction cannot wrap, while m_at + n could for a
        // huge n.
        if (n > m_bytes.size() - m_at)
            return false;
        std::memcpy(out, m_bytes.data() + m_at, n);
        m_at += n;
        return true;
    }
    bool u32(uint32_t &v) { return raw(&v, 4); }
    bool u64(uint64_t &v) { return raw(&v, 8); }
    bool i64(int64_t &v) { return raw(&v, 8); }
    size_t left() const { return m_bytes.size() - m_at; }

private:
    std::span<const uint8_t> m_bytes;
    size_t m_at = 0;
};

// The view points into the array and is valid until that array is changed or destroyed.
std::span<const uint8_t> asBytes(const QByteArray &bytes)
{
    return {reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())};
}

// Reads the fields in the order encodeJournalRecord() writes them. Lengths and counts are checked
// against the bytes left before anything is sized by them; on failure the entry may be half
// filled, and the caller drops the whole record.
bool decodeEntry(Reader &in, JournalEntry &entry)
{
    uint32_t pathBytes = 0;
    if (!in.u32(pathBytes) || pathBytes > MaxPathBytes || pathBytes > in.left())
        return false;
    QByteArray name(qsizetype(pathBytes), Qt::Uninitialized);
    if (!in.raw(name.data(), pathBytes))
        return false;
    entry.path = decodeNativeName(name);
    uint64_t sampleCount = 0, sumCount = 0;
    // A sample takes 16 bytes, so 160 bytes left allow at most 10. Dividing what is left avoids
    // the overflow that multiplying the count could bring.
    if (!in.u64(entry.identity.fileSystem) || !in.u64(entry.identity.indexHigh) ||
        !in.u64(entry.identity.indexLow) || !in.i64(entry.length) || !in.i64(entry.regionBegin) ||
        !in.i64(entry.regionEnd) || !in.u64(sampleCount) || sampleCount > in.left() / 16)
        return false;
    if (entry.length < 0 || entry.regionBegin < 0 || entry.regionBegin > entry.regionEnd ||
        entry.regionEnd > entry.length)
        return false;
    entry.samples.resize(size_t(sampleCount));
    for (JournalSample &s : entry.samples)
        if (!in.i64(s.offset) || !in.u64(s.sum) || s.offset < 0 || s.offset >= entry.length)
            return false;
    if (!in.u64(sumCount) || sumCount > in.left() / 8)
        return false;
    // Rounds up, since the region may end inside a sector: one sector plus one byte needs two
    // sums, and an empty region needs none.
    const int64_t sectors =
        (entry.regionEnd - entry.regionBegin + JournalSectorSize - 1) / JournalSectorSize;
    if (int64_t(sumCount) != sectors || entry.regionBegin % JournalSectorSize != 0)
        return false;
    entry.sums.resize(size_t(sumCount));
    return in.raw(entry.sums.data(), entry.sums.size() * 8);
}

} // namespace

// Layout: magic, total length, sequence, salt, key check, entry count, the entries, then a
// checksum. A change here needs the same change in decodeJournalRecord() and decodeEntry().
QByteArray encodeJournalRecord(const JournalRecord &record)
{
    Writer out;
    out.raw(RecordMagic, sizeof RecordMagic);
    out.u64(0); // the length, set below
    out.u64(record.sequence);
    out.raw(record.salt.data(), record.salt.size());
    out.raw(record.keyCheck.data(), record.keyCheck.size());
    out.u64(record.entries.size());
    for (const JournalEntry &e : record.entries) {
        const QByteArray name = encodeNativeName(e.path);
        out.u32(uint32_t(name.size()));
        out.raw(name.constData(), size_t(name.size()));
        out.u64(e.identity.fileSystem);
        out.u64(e.identity.indexHigh);
        out.u64(e.identity.indexLow);
        out.u64(uint64_t(e.length));
        out.u64(uint64_t(e.regionBegin));
        out.u64(uint64_t(e.regionEnd));
        out.u64(e.samples.size());
        for (const JournalSample &s : e.samples) {
            out.u64(uint64_t(s.offset));
            out.u64(s.sum);
        }
        out.u64(e.sums.size());
        out.raw(e.sums.data(), e.sums.size() * 8);
    }
    QByteArray &bytes = out.bytes();
    // The total counts the checksum that is still to be appended. A record without entries has 8 +
    // 8 + 8 + 16 + 16 + 8 = 64 bytes here, so its total is 72.
    const uint64_t total = uint64_t(bytes.size()) + 8;
    std::memcpy(bytes.data() + 8, &total, 8);
    // Taken after the length is filled in, so the checksum covers the length too.
    const uint64_t check = SectorChecksum().ofBytes(asBytes(bytes));
    out.u64(check);
    return bytes;
}

// The input may be longer than the record, as a slot is; the stored total tells where the record
// ends. The checksum is compared before any field past the length is read.
std::optional<JournalRecord> decodeJournalRecord(std::span<const uint8_t> bytes)
{
    Reader in(bytes);
    char magic[8];
    uint64_t total = 0;
    // 24 bytes are the magic, the length and the checksum. A smaller total would make total - 8
    // wrap or leave too little for the second reading of the first two fields.
    if (!in.raw(magic, 8) || std::memcmp(magic, RecordMagic, 8) != 0 || !in.u64(total) ||
        total < 24 || total > bytes.size())
        return std::nullopt;
    uint64_t check = 0;
    std::memcpy(&check, bytes.data() + total - 8, 8);
    if (SectorChecksum().ofBytes(bytes.first(size_t(total - 8))) != check)
        return std::nullopt;
    // This reader ends just before the checksum, so that left() can show at the end whether the
    // entries used up all the bytes. The magic and length are read again merely to step over them.
    Reader body(bytes.first(size_t(total - 8)));
    body.raw(magic, 8);
    body.u64(total);
    JournalRecord record;
    uint64_t count = 0;
    if (!body.u64(record.sequence) || !body.raw(record.salt.data(), record.salt.size()) ||
        !body.raw(record.keyCheck.data(), record.keyCheck.size()) || !body.u64(count) ||
        count > body.left())
        return std::nullopt;
    record.entries.resize(size_t(count));
    for (JournalEntry &e : record.entries)
        if (!decodeEntry(body, e))
            return std::nullopt;
    if (body.left() != 0)
        return std::nullopt;
    return record;
}

Result<std::unique_ptr<Journal>> Journal::create(FileSystem &files, const QString &folder)
{
    // The folders made here must reach the disk too, or a power cut could lose the journal
    // with them.
    QStringList madeFolders;
    // Walks up to the first folder that exists and notes the parent of each missing one, because a
    // new folder's entry is stored in its parent. With /a present and /a/b/c wanted, the list
    // becomes /a, /a/b. It has to run before mkpath(), after which nothing is missing.
    for (QString f = folder; !f.isEmpty() && !QFileInfo::exists(f);) {
        madeFolders.prepend(QFileInfo(f).absolutePath());
        const QString parent = QFileInfo(f).absolutePath();
        // A root is its own parent; without this the walk would not end.
        if (parent == f)
            break;
        f = parent;
    }
    for (int attempt = 0;; ++attempt) {
        if (!QDir().mkpath(folder))
            return EngineError{ErrorNumber::PathFileAccess,
                               QStringLiteral("cannot make the folder for the journal %1")
                                   .arg(QDir::toNativeSeparators(folder))};
        const QString name =
            QStringLiteral("run-%1%2")
                .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'))
                .arg(QLatin1String(JournalSuffix));
        const QString path = folder + QLatin1Char('/') + name;
        Result<std::unique_ptr<RandomAccessFile>> made = files.create(path);
        if (!made.ok()) {
            // Another random name is tried after up to eight failures, and the ninth is returned.
            // A refused path or a full disk is returned at once, as a new name would not help.
            if (attempt < 8 && made.error().number != ErrorNumber::PathFileAccess &&
                made.error().number != ErrorNumber::DiskFull)
                continue;
            return EngineError{made.error().number,
                               QStringLiteral("cannot keep a journal in %1: %2")
                                   .arg(folder, made.error().description)};
        }
        // A file made anew is not locked by create(); open it again so it is. The first handle
        // goes first: on Windows it allows no second one.
        made.value().reset();
        Result<std::unique_ptr<RandomAccessFile>> opened = files.open(path, OpenMode::ReadWrite);
        if (!opened.ok()) {
            (void)files.remove(path);
            return opened.error();
        }
        // The zeros after the magic fill the header up to where the first slot begins. No slot is
        // written yet, so open() finds no record until write() has run.
        QByteArray header(HeaderSize, '\0');
        std::memcpy(header.data(), FileMagic, sizeof FileMagic - 1);
        if (Status s = opened.value()->writeAt(0, asBytes(header)); !s.ok()) {
            (void)files.remove(path);
            return s.error();
        }
        {
            std::lock_guard lock(registry().mutex);
            registry().live.insert(path);
        }
        auto journal =
            std::unique_ptr<Journal>(new Journal(files, path, std::move(opened.value())));
        journal->m_foldersToSync = madeFolders;
        return journal;
    }
}

// Leaves the file on the disk unless remove() was called. For a journal from open(), which is not
// registered as live, the erase does nothing.
Journal::~Journal()
{
    std::lock_guard lock(registry().mutex);
    registry().live.erase(m_path);
}

Result<std::unique_ptr<Journal>> Journal::open(FileSystem &files, const QString &path)
{
    Result<std::unique_ptr<RandomAccessFile>> opened = files.open(path, OpenMode::ReadWrite);
    if (!opened.ok())
        return opened.error();
    std::unique_ptr<Journal> journal(new Journal(files, path, std::move(opened.value())));
    RandomAccessFile &file = *journal->m_file;
    QByteArray header(sizeof FileMagic - 1, '\0');
    Result<int64_t> got =
        file.readAt(0, {reinterpret_cast<uint8_t *>(header.data()), size_t(header.size())});
    if (!got.ok())
        return got.error();
    if (header != QByteArray(FileMagic))
        return EngineError{ErrorNumber::BadFileFormat, QStringLiteral("not a journal")};
    QByteArray slot(JournalSlotSize, Qt::Uninitialized);
    // Both slots are read and the higher sequence wins. If record 8 was torn while it was written,
    // its slot decodes to nothing and record 7 in the other slot is taken.
    for (int i = 0; i < 2; ++i) {
        Result<int64_t> n =
            file.readAt(HeaderSize + i * JournalSlotSize,
                        {reinterpret_cast<uint8_t *>(slot.data()), size_t(slot.size())});
        if (!n.ok())
            return n.error();
        // Just the bytes read are decoded: the buffer starts uninitialized and on the second turn
        // still holds the first slot.
        std::optional<JournalRecord> record =
            decodeJournalRecord(asBytes(slot).first(size_t(n.value())));
        if (record && (!journal->m_record || record->sequence > journal->m_record->sequence))
            journal->m_record = std::move(record);
    }
    if (!journal->m_record)
        return EngineError{ErrorNumber::BadFileFormat, NoRecord};
    return journal;
}

// Any sequence the caller set is replaced. m_record changes only after all flushes succeed, so a
// retry after a failure goes to the same slot again and spares the last good record.
Status Journal::write(JournalRecord record)
{
    forgetListings();
    record.sequence = m_record ? m_record->sequence + 1 : 1;
    const QByteArray bytes = encodeJournalRecord(record);
    if (bytes.size() > JournalSlotSize)
        return EngineError{ErrorNumber::InvalidArgument,
                           QStringLiteral("journal record too large")};
    // Odd sequences go to the second slot and even ones to the first: record 1 at 4096 + 1048576 =
    // 1052672, record 2 at 4096, record 3 at 1052672 again.
    const int64_t at = HeaderSize + int64_t(record.sequence % 2) * JournalSlotSize;
    if (Status s = m_file->writeAt(at, asBytes(bytes)); !s.ok())
        return s;
    if (Status s = m_file->sync(); !s.ok())
        return s;
    // The flag is set after the last folder is flushed, so a failure makes the next write() flush
    // them all again.
    if (!m_folderSynced) {
        if (Status s = m_files.syncFolder(QFileInfo(m_path).absolutePath()); !s.ok())
            return s;
        for (const QString &folder : m_foldersToSync)
            if (Status s = m_files.syncFolder(folder); !s.ok())
                return s;
        m_folderSynced = true;
    }
    m_record = std::move(record);
    return {};
}

// Acts once; later calls return success at once. The file is closed before it is removed, so
// write() must not be called afterwards.
Status Journal::remove()
{
    if (m_removed)
        return {};
    m_removed = true;
    forgetListings();
    m_file.reset();
    return m_files.remove(m_path);
}

std::vector<InterruptedRun> findInterruptedRuns(FileSystem &files, const QString &folder)
{
    std::vector<InterruptedRun> runs;
    // Read before the listing, so that a change made during it shows as a different time on the
    // next call.
    const std::optional<int64_t> changed = folderChangeTime(folder);
    if (!changed)
        return runs;
    const int64_t now = QDateTime::currentMSecsSinceEpoch() * 1000000;
    {
        // A file system stamps changes with a coarse clock: a listing taken in the same tick
        // as the last change could miss a journal made right after it.
        std::lock_guard lock(registry().mutex);
        const auto quiet = registry().quiet.find(folder);
        // The gap must exceed 50 ms. A listing taken 30 ms after the last change is not reused and
        // the folder is listed again; one taken 51 ms after it is.
        if (quiet != registry().quiet.end() && quiet->second.changed == *changed &&
            quiet->second.listed - *changed > 50'000'000)
            return runs;
    }
    const QStringList names =
        QDir(folder).entryList({QStringLiteral("*") + QLatin1String(JournalSuffix)},
                               QDir::Files | QDir::Hidden, QDir::Name);
    bool onlyOurs = true;
    for (const QString &name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        {
            // The lock covers this look-up alone, not the file reads below.
            std::lock_guard lock(registry().mutex);
            if (registry().live.count(path))
                continue;
        }
        // Any journal that is not ours, even one that cannot be read or is deleted below, keeps
        // the folder from being cached as quiet.
        onlyOurs = false;
        Result<std::unique_ptr<Journal>> journal = Journal::open(files, path);
        if (!journal.ok()) {
            // A run that ended before its first record changed nothing; once it is surely
            // not just starting (it locks its journal right after making it), it goes.
            if (journal.error().number == ErrorNumber::BadFileFormat &&
                journal.error().description == NoRecord &&
                QFileInfo(path).lastModified().secsTo(QDateTime::currentDateTime()) > 60)
                (void)files.remove(path);
            continue;
        }
        // open() succeeds only with a record, so there is one to copy. The journal closes at the
        // end of this turn, so a caller must open the path again to work on it.
        runs.push_back({path, *journal.value()->record()});
    }
    if (onlyOurs) {
        std::lock_guard lock(registry().mutex);
        registry().quiet[folder] = {*changed, now};
    }
    return runs;
}

} // namespace obscurion
