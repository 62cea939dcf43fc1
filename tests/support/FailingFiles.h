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
    std::atomic<int> writes = 0;
    /// Runs before each open, with the path (on the engine's thread).
    std::function<void(const QString &path)> beforeOpen;

    Result<std::unique_ptr<RandomAccessFile>> open(const QString &path, OpenMode mode) override
    {
        if (beforeOpen)
            beforeOpen(path);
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
    Status syncFolder(const QString &folder) override { return native().syncFolder(folder); }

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
            if (m_files.writeDelayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(m_files.writeDelayMs));
            ++m_files.writes;
            return m_real->writeAt(offset, data);
        }
        Status sync() override { return m_real->sync(); }
        Status startWriting(int64_t offset, int64_t length) override
        {
            return m_real->startWriting(offset, length);
        }
        Status waitWritten(int64_t offset, int64_t length) override
        {
            return m_real->waitWritten(offset, length);
        }
        Status resize(int64_t length) override { return m_real->resize(length); }
        Status syncFileSystem() override { return sync(); }
        std::optional<FileIdentity> identity() override { return m_real->identity(); }
        std::optional<DurableIdentity> durableIdentity() override
        {
            return m_real->durableIdentity();
        }

    private:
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
