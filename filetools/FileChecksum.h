// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ByteTotal.h"
#include "CryptFile.h"

#include <array>
#include <memory>

namespace obscurion {

/// The four XOR lanes of a byte string taken as groups of four bytes; missing bytes of the
/// last group count as 0.
class ChecksumLanes
{
public:
    /// Adds bytes that start at a multiple of 4 from the start of the file.
    void add(const uint8_t *data, size_t n);
    QString text() const;
    /// The lanes as one word, lane k in bits 8k to 8k + 7.
    uint32_t word() const;
    /// Adds the lanes (as word() gives them) of another stretch that starts at a multiple of 4.
    void addWord(uint32_t word);
    std::array<uint8_t, 4> lanes() const { return m_lanes; }

private:
    std::array<uint8_t, 4> m_lanes{};
};

/// A file's checksum and its length.
struct Checksum
{
    ChecksumLanes lanes;
    int64_t length = 0;
    /// "L0/L1/L2/L3" in upper-case hexadecimal without leading zeros.
    QString text() const { return lanes.text(); }
};

/// The checksum of the file at `path`, opened for reading only. A stop carries the checksum
/// of the groups read so far. The file's length is added to the byte total, also after a
/// stop or a failure to read (0 for a file that could not be opened); a failure to add is
/// ignored.
Outcome<Checksum> FileChecksum(const QString &path, ByteTotal &total, EngineContext context);

/// Checksums of the small files a run is about to reach, made ahead of their turn on threads
/// of the pool, a few files at once: in a folder of many small files the time goes into
/// opening and reading them one after another, and the files then overlap. A file longer
/// than one block is left to FileChecksum, whose pipeline reads it with its own threads.
/// The threads keep at most `Files` files ahead of the one in work and read nothing else, so
/// a Pause or a STOP between two files leaves only those few read. The results, and the
/// errors, are the ones FileChecksum gives.
class ChecksumAhead
{
public:
    /// How many files ahead of the one in work a run offers.
    static constexpr size_t Files = 32;

    /// `files` is used from several threads at once.
    explicit ChecksumAhead(FileSystem &files = FileSystem::native());
    /// Waits for the files in work on the threads.
    ~ChecksumAhead();
    ChecksumAhead(const ChecksumAhead &) = delete;
    ChecksumAhead &operator=(const ChecksumAhead &) = delete;

    /// A file the run will reach, in the run's order.
    void offer(const QString &path);

    /// FileChecksum of `path`, from the result made ahead when there is one (it is taken
    /// once): its length goes to the byte total and its progress reaches `context` as the
    /// file's own would.
    Outcome<Checksum> checksum(const QString &path, ByteTotal &total, EngineContext context);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace obscurion
