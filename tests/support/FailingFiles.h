// SPDX-License-Identifier: GPL-3.0-or-later
// A file layer for job tests: the real files, with one path that cannot be opened and, on
// request, slow writes and flushes that leave time to act while an engine works. It counts
// what reaches the files and lets a test act at each step of an engine.
#pragma once

#include "FileAccess.h"

#include <QMap>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace obscurion::testing {

/// Passes through to the real files; fails to open one path, and can make every write slow.
class FailingFiles final : public FileSystem
{
public:
    /// The steps a test can act at.
    enum class Step { Open, Write, WaitWritten, Sync, Rename, Remove };

    QString failOpen;
    /// Removals fail as a folder without write access makes them.
    bool failRemove = false;
    EngineError failure{75, QStringLiteral("Permission denied")};
    int writeDelayMs = 0;
    /// Each wait for written bytes to reach the disk, and each sync, takes this long.
    int flushDelayMs = 0;
    std::atomic<int> writes = 0;
    /// Waits for written ranges and syncs, counted when they end.
    std::atomic<int> flushes = 0;
    /// Removals and renames done.
    std::atomic<int> removals = 0;
    /// Runs before each step with the path of the file as it was opened and the step's
    /// 0-based count for that file, on the engine's thread.
    std::function<void(const QString &path, Step step, int number)> beforeStep;

    /// The bytes written to the file opened as `path`, all opens together.
    int64_t bytesWritten(const QString &path)
    {
        const std::lock_guard lock(m_mutex);
        return m_written.value(path);
    }

    Result<std::unique_ptr<RandomAccessFile>> open(const QString &path, OpenMode mode) override
    {
        step(path, Step::Open);
        if (path == failOpen)
            return failure;
        return wrap(path, native().open(path, mode));
    }
    Status remove(const QString &path) override
    {
        step(path, Step::Remove);
        if (failRemove)
            return EngineError{75, QStringLiteral("Permission denied")};
        ++removals;
        return native().remove(path);
    }
    Result<std::unique_ptr<RandomAccessFile>> create(const QString &path) override
    {
        return wrap(path, native().create(path));
    }
    Status rename(const QString &from, const QString &to) override
    {
        step(from, Step::Rename);
        ++removals;
        return native().rename(from, to);
    }
    Status renameWithoutReplacing(const QString &from, const QString &to) override
    {
        step(from, Step::Rename);
        ++removals;
        return native().renameWithoutReplacing(from, to);
    }
    Status syncFolder(const QString &folder) override { return native().syncFolder(folder); }

private:
    void step(const QString &path, Step what)
    {
        int number = 0;
        {
            const std::lock_guard lock(m_mutex);
            number = m_steps[{path, int(what)}]++;
        }
        if (beforeStep)
            beforeStep(path, what, number);
    }
    void count(const QString &path, int64_t bytes)
    {
        const std::lock_guard lock(m_mutex);
        m_written[path] += bytes;
    }

    class File final : public RandomAccessFile
    {
    public:
        File(FailingFiles &files, QString path, std::unique_ptr<RandomAccessFile> real)
            : m_files(files), m_path(std::move(path)), m_real(std::move(real))
        {}
        Result<int64_t> size() override { return m_real->size(); }
        Result<int64_t> readAt(int64_t offset, std::span<uint8_t> data) override
        {
            return m_real->readAt(offset, data);
        }
        Status writeAt(int64_t offset, std::span<const uint8_t> data) override
        {
            m_files.step(m_path, Step::Write);
            if (m_files.writeDelayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(m_files.writeDelayMs));
            ++m_files.writes;
            m_files.count(m_path, int64_t(data.size()));
            return m_real->writeAt(offset, data);
        }
        Status sync() override
        {
            m_files.step(m_path, Step::Sync);
            slowFlush();
            Status s = m_real->sync();
            ++m_files.flushes;
            return s;
        }
        Status startWriting(int64_t offset, int64_t length) override
        {
            return m_real->startWriting(offset, length);
        }
        Status waitWritten(int64_t offset, int64_t length) override
        {
            m_files.step(m_path, Step::WaitWritten);
            slowFlush();
            Status s = m_real->waitWritten(offset, length);
            ++m_files.flushes;
            return s;
        }
        Status resize(int64_t length) override { return m_real->resize(length); }
        Status syncFileSystem() override { return sync(); }
        std::optional<FileIdentity> identity() override { return m_real->identity(); }
        std::optional<DurableIdentity> durableIdentity() override
        {
            return m_real->durableIdentity();
        }

    private:
        void slowFlush()
        {
            if (m_files.flushDelayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(m_files.flushDelayMs));
        }
        FailingFiles &m_files;
        QString m_path;
        std::unique_ptr<RandomAccessFile> m_real;
    };

    Result<std::unique_ptr<RandomAccessFile>> wrap(const QString &path,
                                                   Result<std::unique_ptr<RandomAccessFile>> real)
    {
        if (!real.ok())
            return real.error();
        return std::unique_ptr<RandomAccessFile>(
            std::make_unique<File>(*this, path, std::move(real.value())));
    }
    static FileSystem &native() { return FileSystem::native(); }

    std::mutex m_mutex;
    QMap<QString, int64_t> m_written;
    QMap<std::pair<QString, int>, int> m_steps;
};

} // namespace obscurion::testing
