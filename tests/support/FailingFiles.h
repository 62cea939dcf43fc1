// SPDX-License-Identifier: GPL-3.0-or-later
// A file layer for job tests: the real files, with one path that cannot be opened and, on
// request, slow writes that leave time to act while an engine works.
#pragma once

#include "FileAccess.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace obscurion::testing {

/// Passes through to the real files; fails to open one path, and can make every write slow.
class FailingFiles final : public FileSystem
{
public:
    QString failOpen;
    EngineError failure{75, QStringLiteral("Permission denied")};
    int writeDelayMs = 0;
    /// Each wait for written bytes to reach the disk, and each sync, takes this long.
    int flushDelayMs = 0;
    std::atomic<int> writes = 0;
    /// Waits for written ranges and syncs, counted when they end.
    std::atomic<int> flushes = 0;
    /// Runs at the start of every write, wait and sync, on the engine's thread.
    std::function<void()> beforeEachWrite = [] {};

    Result<std::unique_ptr<RandomAccessFile>> open(const QString &path, OpenMode mode) override
    {
        if (path == failOpen)
            return failure;
        return wrap(native().open(path, mode));
    }
    Status remove(const QString &path) override { return native().remove(path); }
    Result<std::unique_ptr<RandomAccessFile>> create(const QString &path) override
    {
        return wrap(native().create(path));
    }
    Status rename(const QString &from, const QString &to) override
    {
        return native().rename(from, to);
    }
    Status renameWithoutReplacing(const QString &from, const QString &to) override
    {
        return native().renameWithoutReplacing(from, to);
    }

private:
    class File final : public RandomAccessFile
    {
    public:
        File(FailingFiles &files, std::unique_ptr<RandomAccessFile> real)
            : m_files(files), m_real(std::move(real))
        {}
        Result<int64_t> size() override { return m_real->size(); }
        Result<int64_t> readAt(int64_t offset, std::span<uint8_t> data) override
        {
            return m_real->readAt(offset, data);
        }
        Status writeAt(int64_t offset, std::span<const uint8_t> data) override
        {
            m_files.beforeEachWrite();
            if (m_files.writeDelayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(m_files.writeDelayMs));
            ++m_files.writes;
            return m_real->writeAt(offset, data);
        }
        Status sync() override
        {
            m_files.beforeEachWrite();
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
            m_files.beforeEachWrite();
            slowFlush();
            Status s = m_real->waitWritten(offset, length);
            ++m_files.flushes;
            return s;
        }

    private:
        void slowFlush()
        {
            if (m_files.flushDelayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(m_files.flushDelayMs));
        }
        FailingFiles &m_files;
        std::unique_ptr<RandomAccessFile> m_real;
    };

    Result<std::unique_ptr<RandomAccessFile>> wrap(Result<std::unique_ptr<RandomAccessFile>> real)
    {
        if (!real.ok())
            return real.error();
        return std::unique_ptr<RandomAccessFile>(
            std::make_unique<File>(*this, std::move(real.value())));
    }
    static FileSystem &native() { return FileSystem::native(); }
};

} // namespace obscurion::testing
