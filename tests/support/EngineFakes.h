// SPDX-License-Identifier: GPL-3.0-or-later
// Fakes for driving the engines in tests: a scripted clock, a recording progress observer,
// and a file layer that records writes and fails on request.
#pragma once

#include "FileAccess.h"
#include "JournalNames.h"
#include "Progress.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <optional>

namespace obscurion::testing {

/// A clock whose second is whatever the test says, per read.
class FakeClock final : public Clock
{
public:
    /// Answers `second(readNumber)` for the n-th read (0-based).
    std::function<int(int)> second = [](int) { return 0; };
    int currentSecond() const override { return second(m_reads++); }
    /// The date and time it tells (not advanced by the reads of the second).
    QDateTime now = QDateTime(QDate(2031, 5, 6), QTime(10, 0));
    QDateTime currentDateTime() const override { return now; }
    int reads() const { return m_reads; }

private:
    mutable std::atomic<int> m_reads = 0;
};

struct ProgressCall
{
    int64_t done;
    int64_t total;
    JobKind kind;
};

struct PhaseCall
{
    EnginePhase phase;
    int64_t done;
    int64_t total;
    friend bool operator==(const PhaseCall &, const PhaseCall &) = default;
};

class RecordingObserver final : public ProgressObserver
{
public:
    QList<ProgressCall> updates;
    QList<PhaseCall> phases;
    QStringList statuses;
    int polls = 0;
    /// Answers update(); the default never stops.
    std::function<bool(const ProgressCall &)> stopAtUpdate = [](const ProgressCall &) {
        return false;
    };
    std::function<bool(int)> stopAtPoll = [](int) { return false; };

    bool update(int64_t done, int64_t total, JobKind kind) override
    {
        updates.append({done, total, kind});
        return stopAtUpdate(updates.last());
    }
    bool poll() override { return stopAtPoll(polls++); }
    void status(const QString &text) override { statuses.append(text); }
    void phase(EnginePhase phase, int64_t done, int64_t total) override
    {
        phases.append({phase, done, total});
    }
    QList<EnginePhase> phaseKinds() const
    {
        QList<EnginePhase> kinds;
        for (const PhaseCall &call : phases)
            kinds.append(call.phase);
        return kinds;
    }
};

/// Passes through to the real files, records every write, sync and removal in order, and
/// fails the n-th write (or a removal) when told to. Reads may come from two threads at
/// once (the block pipeline's workers); writes, syncs and removals come from the engine's.
class RecordingFileSystem final : public FileSystem
{
public:
    struct Event
    {
        enum Kind {
            Write,
            Sync,
            Remove,
            Rename,
            StartWriting,
            WaitWritten,
            RemoveWhenClosed,
            SetHidden
        } kind;
        int64_t offset = 0;
        QByteArray bytes;
        int64_t length = 0; // of the bytes written, or of the stretch started or waited for
        QString path;       // of a removal, or the new name of a rename
    };
    bool keepWrittenBytes = true; // false records only where and how much was written
    QList<Event> events;
    std::optional<int> failWriteNumber; // 0-based count of writes
    bool failWriteHalfway = false;      // the failing write first writes half its bytes
    bool failRemove = false;
    /// Files are deleted through their handle, as on Windows, and that fails when told to.
    bool removeThroughHandle = false;
    bool failRemoveThroughHandle = false;
    /// What replaceable() answers for every target.
    Status replaceableAnswer;
    /// Files cannot be hidden, as on a file system without the attribute.
    bool failHide = false;
    std::optional<int> failReadNumber;
    /// Runs after each successful write of a file with that file's 0-based count of writes,
    /// so a test can change files behind the engine's back.
    std::function<void(int)> afterWrite = [](int) {};

    /// Whether the journals of in-place runs go through the recording too; by default they
    /// pass straight to the real files, so that the events are those of the files worked on.
    bool includeJournals = false;

    Result<std::unique_ptr<RandomAccessFile>> open(const QString &path, OpenMode mode) override
    {
        auto real = FileSystem::native().open(path, mode);
        if (!real.ok() || passesStraight(path))
            return real;
        return std::unique_ptr<RandomAccessFile>(
            std::make_unique<File>(*this, std::move(real.value()), path));
    }

    Status remove(const QString &path) override
    {
        if (passesStraight(path))
            return FileSystem::native().remove(path);
        events.append({Event::Remove, 0, {}, 0, path});
        if (failRemove)
            return EngineError{75, QStringLiteral("Permission denied")};
        return FileSystem::native().remove(path);
    }

    Result<std::unique_ptr<RandomAccessFile>> create(const QString &path) override
    {
        auto real = FileSystem::native().create(path);
        if (!real.ok() || passesStraight(path))
            return real;
        return std::unique_ptr<RandomAccessFile>(
            std::make_unique<File>(*this, std::move(real.value())));
    }

    Status rename(const QString &from, const QString &to) override
    {
        events.append({Event::Rename, 0, {}, 0, to});
        return FileSystem::native().rename(from, to);
    }

    Status replaceable(const QString &) override { return replaceableAnswer; }

    Status renameWithoutReplacing(const QString &from, const QString &to) override
    {
        events.append({Event::Rename, 0, {}, 0, to});
        return FileSystem::native().renameWithoutReplacing(from, to);
    }

    Status syncFolder(const QString &folder) override
    {
        return FileSystem::native().syncFolder(folder);
    }

private:
    bool passesStraight(const QString &path) const
    {
        return !includeJournals && isJournalFileName(path);
    }

    class File final : public RandomAccessFile
    {
    public:
        File(RecordingFileSystem &fs, std::unique_ptr<RandomAccessFile> real, QString path = {})
            : m_fs(fs), m_real(std::move(real)), m_path(std::move(path))
        {}
        ~File() override
        {
            m_real.reset();
            if (m_removeWhenClosed)
                QFile::remove(m_path);
        }
        Result<int64_t> size() override { return m_real->size(); }
        Result<int64_t> readAt(int64_t offset, std::span<uint8_t> data) override
        {
            if (m_fs.failReadNumber && m_reads++ == *m_fs.failReadNumber)
                return EngineError{57, QStringLiteral("Input/output error")};
            return m_real->readAt(offset, data);
        }
        Status writeAt(int64_t offset, std::span<const uint8_t> data) override
        {
            const int number = m_writes++;
            if (m_fs.failWriteNumber && number == *m_fs.failWriteNumber) {
                if (m_fs.failWriteHalfway)
                    (void)m_real->writeAt(offset, data.first(data.size() / 2));
                return EngineError{61, QStringLiteral("No space left on device")};
            }
            m_fs.events.append({Event::Write,
                                offset,
                                m_fs.keepWrittenBytes
                                    ? QByteArray(reinterpret_cast<const char *>(data.data()),
                                                 qsizetype(data.size()))
                                    : QByteArray(),
                                int64_t(data.size()),
                                {}});
            Status written = m_real->writeAt(offset, data);
            if (written.ok())
                m_fs.afterWrite(number);
            return written;
        }
        Status sync() override
        {
            m_fs.events.append({Event::Sync, 0, {}, 0, {}});
            return m_real->sync();
        }
        Status startWriting(int64_t offset, int64_t length) override
        {
            m_fs.events.append({Event::StartWriting, offset, {}, length, {}});
            return m_real->startWriting(offset, length);
        }
        Status waitWritten(int64_t offset, int64_t length) override
        {
            m_fs.events.append({Event::WaitWritten, offset, {}, length, {}});
            return m_real->waitWritten(offset, length);
        }
        /// Recorded with the length 1 for hidden, 0 for shown.
        Status setHidden(bool hidden) override
        {
            m_fs.events.append({Event::SetHidden, 0, {}, hidden ? 1 : 0, {}});
            if (hidden && m_fs.failHide)
                return EngineError{57, QStringLiteral("Operation not supported")};
            return {};
        }
        Result<bool> removeWhenClosed() override
        {
            if (!m_fs.removeThroughHandle || m_path.isEmpty())
                return false;
            m_fs.events.append({Event::RemoveWhenClosed, 0, {}, 0, {}});
            if (m_fs.failRemoveThroughHandle)
                return EngineError{75, QStringLiteral("Access is denied.")};
            m_removeWhenClosed = true;
            return true;
        }
        Status resize(int64_t length) override { return m_real->resize(length); }
        Status syncFileSystem() override { return sync(); }
        std::optional<FileIdentity> identity() override { return m_real->identity(); }
        std::optional<DurableIdentity> durableIdentity() override
        {
            return m_real->durableIdentity();
        }

    private:
        RecordingFileSystem &m_fs;
        std::unique_ptr<RandomAccessFile> m_real;
        QString m_path;
        bool m_removeWhenClosed = false;
        int m_writes = 0;
        std::atomic<int> m_reads = 0;
    };
};

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

inline bool writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

/// Deterministic contents that differ at every position of a period.
inline QByteArray patternBytes(qsizetype n, uint32_t seed = 1)
{
    QByteArray data(n, Qt::Uninitialized);
    uint32_t x = seed;
    for (qsizetype i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        data[i] = char(x >> 24);
    }
    return data;
}

/// Makes a file immutable (read-only even for root) while it lives.
class ImmutableFile
{
public:
    explicit ImmutableFile(const QString &path);
    ~ImmutableFile();
    bool ok() const { return m_ok; }

private:
    QString m_path;
    bool m_ok = false;
};

} // namespace obscurion::testing
