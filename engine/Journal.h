// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EngineError.h"
#include "FileAccess.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace obscurion {

/// A sector whose checksum a journal keeps for the sample check: a backup copied over a
/// file in work keeps its name, identity and length, but not the state of its sectors.
struct JournalSample
{
    int64_t offset = 0;
    uint64_t sum = 0;
    friend bool operator==(const JournalSample &, const JournalSample &) = default;
};

/// What a journal knows of one file in work. The file is taken as three stretches: before
/// the region every sector is transformed, from its end on every sector is as it was when
/// the run began (its origin), and inside the region each sector may be either, which the
/// checksums of its origin tell.
struct JournalEntry
{
    QString path; // absolute, as the run was given it
    DurableIdentity identity;
    int64_t length = 0;
    int64_t regionBegin = 0;
    int64_t regionEnd = 0;
    std::vector<uint64_t> sums; // the origin checksum of each sector of the region
    std::vector<JournalSample> samples;
    friend bool operator==(const JournalEntry &, const JournalEntry &) = default;
};

/// One record of a journal: the run's salt and key check, and the files in work.
struct JournalRecord
{
    uint64_t sequence = 0;
    std::array<uint8_t, 16> salt{};
    std::array<uint8_t, 16> keyCheck{};
    std::vector<JournalEntry> entries;
    friend bool operator==(const JournalRecord &, const JournalRecord &) = default;
};

/// The bytes of a record, with an integrity check at the end.
QByteArray encodeJournalRecord(const JournalRecord &record);
/// A record from its bytes; nothing when they are torn, cut short or not a record.
std::optional<JournalRecord> decodeJournalRecord(std::span<const uint8_t> bytes);

/// The largest record a journal file holds (its two slots are this size).
constexpr int64_t JournalSlotSize = int64_t(1) << 20;

/// A journal file: a header and two slots that records take in turn, so that a record torn
/// by a power cut leaves the one before it whole. While a run holds it open it is locked,
/// so that no other run takes a live journal for an interrupted one.
class Journal
{
public:
    /// Creates a new journal with a random name in `folder` (made when missing). Nothing is
    /// flushed until the first write().
    static Result<std::unique_ptr<Journal>> create(FileSystem &files, const QString &folder);
    ~Journal();
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    /// Opens an existing journal and reads its newest whole record; fails with FileInUse when
    /// a run holds it.
    static Result<std::unique_ptr<Journal>> open(FileSystem &files, const QString &path);

    /// Writes the record into the next slot and flushes it (the first time with its folder),
    /// so that it is on the disk when this returns.
    Status write(JournalRecord record);
    /// The newest whole record read or written.
    const std::optional<JournalRecord> &record() const { return m_record; }
    /// Removes the journal. It is not flushed: a journal that outlives its run names files
    /// that are whole, which a later run finds and finishes as a no-op.
    Status remove();
    const QString &path() const { return m_path; }

private:
    Journal(FileSystem &files, QString path, std::unique_ptr<RandomAccessFile> file)
        : m_files(files), m_path(std::move(path)), m_file(std::move(file))
    {}

    FileSystem &m_files;
    QString m_path;
    std::unique_ptr<RandomAccessFile> m_file;
    std::optional<JournalRecord> m_record;
    bool m_folderSynced = false;
    QStringList m_foldersToSync; // made for the journal: their entries are flushed too
    bool m_removed = false;
};

/// The per-user folder that holds the journals of runs in work: on Linux
/// $XDG_STATE_HOME/obscurion/runs (~/.local/state by default), on Windows
/// %LOCALAPPDATA%\Obscurion\runs.
QString journalFolder();

/// When the folder's entries last changed (nanoseconds of the system's clock), or nothing when
/// it is missing.
std::optional<int64_t> folderChangeTime(const QString &folder);

/// A journal left by a run that is not running any more.
struct InterruptedRun
{
    QString journalPath;
    JournalRecord record;
};

/// The interrupted runs in `folder` (journals that no run holds and that hold a whole
/// record); journals that cannot be read are left out.
std::vector<InterruptedRun> findInterruptedRuns(FileSystem &files, const QString &folder);

} // namespace obscurion
