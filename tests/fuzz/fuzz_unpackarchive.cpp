// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the unpacker over any bytes as the archive, with the files in memory.
#include "BuildSelfDecryptor.h"
#include "UnpackArchive.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace obscurion;

namespace {

// Runs the unpacker on arbitrary bytes and aborts if a success yields an output of the wrong size.
// Each input gets its own MemoryFileSystem, which serves the bytes as "archive" and gathers what
// is written to the created file. A MemoryFile only refers to one of the file system's two
// vectors, so the file system must outlive it, and the output can still be read after the file is
// closed.
class MemoryFile final : public RandomAccessFile
{
public:
    explicit MemoryFile(std::vector<uint8_t> &bytes) : m_bytes(bytes) {}

    Result<int64_t> size() override { return int64_t(m_bytes.size()); }

    Result<int64_t> readAt(int64_t offset, std::span<uint8_t> data) override
    {
        if (offset < 0)
            return EngineError{ErrorNumber::InvalidArgument, QStringLiteral("negative offset")};
        // At or past the end a read gives 0 bytes, not an error. The offset is known not to be
        // negative here, so the cast keeps its value.
        if (uint64_t(offset) >= m_bytes.size())
            return int64_t(0);
        // A read across the end is cut short: 4 bytes asked for at offset 8 of 10 give 2.
        const size_t n = std::min(data.size(), m_bytes.size() - size_t(offset));
        std::memcpy(data.data(), m_bytes.data() + offset, n);
        return int64_t(n);
    }

    Status writeAt(int64_t offset, std::span<const uint8_t> data) override
    {
        if (offset < 0)
            return EngineError{ErrorNumber::InvalidArgument, QStringLiteral("negative offset")};
        // A write past the end grows the file, and resize fills a gap with zeros.
        if (m_bytes.size() < size_t(offset) + data.size())
            m_bytes.resize(size_t(offset) + data.size());
        std::copy(data.begin(), data.end(), m_bytes.begin() + offset);
        return {};
    }

    Status sync() override { return {}; }

private:
    std::vector<uint8_t> &m_bytes;
};

/// The archive as the bytes given, and one output file, all in memory.
class MemoryFileSystem final : public FileSystem
{
public:
    MemoryFileSystem(const uint8_t *data, size_t size) : m_archive(data, data + size) {}

    Result<std::unique_ptr<RandomAccessFile>> open(const QString &path, OpenMode mode) override
    {
        // The output cannot be opened by name; it is reached only through create.
        if (path != QLatin1String("archive") || mode != OpenMode::Read)
            return EngineError{ErrorNumber::FileNotFound, QStringLiteral("No such file")};
        return std::unique_ptr<RandomAccessFile>(std::make_unique<MemoryFile>(m_archive));
    }
    Status remove(const QString &) override { return {}; }
    Result<std::unique_ptr<RandomAccessFile>> create(const QString &) override
    {
        // Creating a file empties the one output there is, whatever the name.
        m_output.clear();
        return std::unique_ptr<RandomAccessFile>(std::make_unique<MemoryFile>(m_output));
    }
    Status rename(const QString &, const QString &) override { return {}; }

    const std::vector<uint8_t> &output() const { return m_output; }

private:
    std::vector<uint8_t> m_archive;
    std::vector<uint8_t> m_output;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Static, so it is built once and not for every input.
    static const std::vector<uint8_t> stub(PayloadOffset, 0);
    MemoryFileSystem files(data, size);
    ProgressObserver quiet;
    const Status unpacked = UnpackArchive(QStringLiteral("archive"), QStringLiteral("output"), "pw",
                                          stub, {quiet, Clock::system(), files});
    // What is unpacked is the whole payload, no more and no less.
    if (unpacked.ok() && files.output().size() + size_t(PayloadOffset) != size)
        std::abort();
    return 0;
}
