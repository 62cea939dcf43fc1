// SPDX-License-Identifier: GPL-3.0-or-later
// A file layer that plays a power cut, the way crash-testing file layers of databases do:
// every write and flush is counted, the power goes at a chosen one, and the real files are
// then turned into one of the states a disk may have kept: each write since its file's last
// flush kept, lost, or torn at 512-byte boundaries, and each file made or removed since its
// folder's last flush there or not.
#pragma once

#include "FileAccess.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace obscurion::testing {

class CrashingFiles final : public FileSystem
{
public:
    /// The write or flush (0-based, all files counted together) at which the power goes;
    /// that call and every later one fail. Negative: no power cut.
    int crashAt = -1;
    /// The writes and flushes counted so far.
    int operations() const { return m_operations; }
    bool crashed() const { return m_crashed; }

    /// What becomes of one write that no flush made durable.
    enum class Fate { Kept, Lost, Torn };

    /// Turns the real files into what the disk kept, each choice taken from `random`.
    void settle(std::mt19937 &random)
    {
        for (auto &[path, t] : m_tracked) {
            const bool present = t.removed ? (t.durablyRemoved ? false : random() % 2 == 0)
                                 : t.durablyExists ? true
                                                   : random() % 2 == 0;
            if (!present) {
                QFile::remove(path);
                continue;
            }
            QByteArray content = t.durable;
            for (const Write &w : t.pending) {
                const int choice = int(random() % 3);
                if (choice == 1)
                    continue;
                if (content.size() < w.offset + w.bytes.size())
                    content.resize(w.offset + w.bytes.size(), '\0');
                for (qsizetype at = 0; at < w.bytes.size();) {
                    // One disk sector at a time, as the disk writes them.
                    const qsizetype sectorEnd = std::min<qsizetype>(
                        w.bytes.size(), ((w.offset + at) / 512 + 1) * 512 - w.offset);
                    if (choice == 0 || random() % 2 == 0)
                        std::memcpy(content.data() + w.offset + at, w.bytes.constData() + at,
                                    size_t(sectorEnd - at));
                    at = sectorEnd;
                }
            }
            QFile file(path);
            if (file.open(QIODevice::ReadWrite)) {
                file.resize(content.size());
                file.write(content);
            } else if (file.open(QIODevice::WriteOnly)) {
                file.write(content);
            }
        }
        m_tracked.clear();
    }

    Result<std::unique_ptr<RandomAccessFile>> open(const QString &path, OpenMode mode) override
    {
        auto real = native().open(path, mode);
        if (!real.ok())
            return real;
        Tracked &t = track(path, true);
        return std::unique_ptr<RandomAccessFile>(
            std::make_unique<File>(*this, t, std::move(real.value())));
    }
    Result<std::unique_ptr<RandomAccessFile>> create(const QString &path) override
    {
        if (m_crashed)
            return lost();
        auto real = native().create(path);
        if (!real.ok())
            return real;
        Tracked &t = m_tracked[path];
        t = Tracked{};
        t.folder = QFileInfo(path).absolutePath();
        return std::unique_ptr<RandomAccessFile>(
            std::make_unique<File>(*this, t, std::move(real.value())));
    }
    Status remove(const QString &path) override
    {
        if (m_crashed || count())
            return lost();
        Tracked &t = track(path, true);
        t.removed = true;
        return native().remove(path);
    }
    Status rename(const QString &from, const QString &to) override
    {
        return native().rename(from, to);
    }
    Status syncFolder(const QString &folder) override
    {
        if (m_crashed || count())
            return lost();
        for (auto &[path, t] : m_tracked) {
            if (t.folder != folder)
                continue;
            if (t.removed)
                t.durablyRemoved = true;
            else
                t.durablyExists = true;
        }
        return {};
    }

private:
    struct Write
    {
        int64_t offset;
        QByteArray bytes;
    };
    struct Tracked
    {
        QString folder;
        QByteArray durable;
        std::vector<Write> pending;
        bool durablyExists = false;
        bool removed = false;
        bool durablyRemoved = false;
    };

    static EngineError lost() { return {57, QStringLiteral("Input/output error")}; }
    static FileSystem &native() { return FileSystem::native(); }

    /// True when this counted call is the one at which the power goes.
    bool count()
    {
        if (m_operations++ == crashAt)
            m_crashed = true;
        return m_crashed;
    }

    Tracked &track(const QString &path, bool existing)
    {
        auto [at, added] = m_tracked.try_emplace(path);
        if (added) {
            at->second.folder = QFileInfo(path).absolutePath();
            at->second.durablyExists = existing;
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                at->second.durable = file.readAll();
        }
        return at->second;
    }

    static void makeDurable(Tracked &t)
    {
        for (const Write &w : t.pending) {
            if (t.durable.size() < w.offset + w.bytes.size())
                t.durable.resize(w.offset + w.bytes.size(), '\0');
            std::memcpy(t.durable.data() + w.offset, w.bytes.constData(), size_t(w.bytes.size()));
        }
        t.pending.clear();
    }

    class File final : public RandomAccessFile
    {
    public:
        File(CrashingFiles &fs, Tracked &tracked, std::unique_ptr<RandomAccessFile> real)
            : m_fs(fs), m_tracked(tracked), m_real(std::move(real))
        {}
        Result<int64_t> size() override { return m_real->size(); }
        Result<int64_t> readAt(int64_t offset, std::span<uint8_t> data) override
        {
            return m_real->readAt(offset, data);
        }
        Status writeAt(int64_t offset, std::span<const uint8_t> data) override
        {
            if (m_fs.m_crashed || m_fs.count())
                return lost();
            m_tracked.pending.push_back(
                {offset, QByteArray(reinterpret_cast<const char *>(data.data()),
                                    qsizetype(data.size()))});
            return m_real->writeAt(offset, data);
        }
        Status sync() override
        {
            if (m_fs.m_crashed || m_fs.count())
                return lost();
            makeDurable(m_tracked);
            return m_real->sync();
        }
        Status resize(int64_t length) override { return m_real->resize(length); }
        Status syncFileSystem() override
        {
            if (m_fs.m_crashed || m_fs.count())
                return lost();
            for (auto &[path, t] : m_fs.m_tracked) {
                makeDurable(t);
                if (t.removed)
                    t.durablyRemoved = true;
                else
                    t.durablyExists = true;
            }
            return m_real->sync();
        }
        std::optional<FileIdentity> identity() override { return m_real->identity(); }
        std::optional<DurableIdentity> durableIdentity() override
        {
            return m_real->durableIdentity();
        }

    private:
        CrashingFiles &m_fs;
        Tracked &m_tracked;
        std::unique_ptr<RandomAccessFile> m_real;
    };

    std::map<QString, Tracked> m_tracked;
    int m_operations = 0;
    std::atomic<bool> m_crashed = false;
};

} // namespace obscurion::testing
