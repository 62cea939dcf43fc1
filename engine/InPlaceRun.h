// SPDX-License-Identifier: GPL-3.0-or-later
// The crash-safe rewrite of one file in place, region by region under a journal.
#pragma once

#include "EngineContext.h"
#include "EngineError.h"
#include "FileAccess.h"
#include "Journal.h"
#include "Progress.h"

#include <cstdint>
#include <vector>

namespace obscurion {

class Keystream;
class SectorChecksum;

/// Where a sector of the region in work stands.
enum class SectorState : uint8_t { Origin, Transformed, Torn };

/// Drives one file of a journal record towards its end. The file is taken as the journal
/// entry describes it (transformed before the region, as it was from the region's end on,
/// either inside it); every step keeps that true on the disk: a region's checksums are in
/// the flushed journal before any of its bytes is rewritten, and a region's bytes are
/// flushed before the journal moves past it.
class InPlaceRun
{
public:
    InPlaceRun(RandomAccessFile &file, const QString &path, const Keystream &stream,
               const SectorChecksum &sums, Journal &journal, JournalRecord &record, size_t entry,
               EngineContext context);

    /// Transforms the file from the region's end to its end. Stopped or failed, the entry
    /// describes how far it got, for backward().
    Status forward();
    /// After forward() stopped or failed: puts back what it transformed, down to the file's
    /// start, as far as the file still reaches.
    Status restore();
    /// Puts back every transformed sector below the region, region by region downwards
    /// (the region itself must be settled as it was first).
    Status backward();
    /// The state of every sector of the region, read from the file.
    Result<std::vector<SectorState>> regionStates();
    /// Brings every sector of the region to `target` (Origin or Transformed); refuses a
    /// torn sector, naming its offset.
    Status settleRegion(SectorState target);
    /// Checks the journal's sample sectors outside the region against the states the
    /// entry says they are in.
    Status checkSamples();

    /// The bytes the forward pass has transformed so far.
    int64_t transformedUpTo() const;

    JournalEntry &entry() { return m_record.entries[m_entry]; }
    /// The second remembered for the file, which every phase of it shares.
    SecondWatch &watch() { return m_watch; }

private:
    struct Prepared;
    Status writeRegion(Prepared &region);
    Status writeChunk(Prepared &region, int64_t at, int64_t to);
    Status syncIfWritten();
    Status writeBack(int64_t offset, std::span<const uint8_t> data);
    Status checkStillNamed();
    Result<SectorState> stateOf(int64_t offset, std::span<const uint8_t> sector, uint64_t sum,
                                std::span<uint8_t> scratch) const;

    RandomAccessFile &m_file;
    const QString m_path;
    const Keystream &m_stream;
    const SectorChecksum &m_sums;
    Journal &m_journal;
    JournalRecord &m_record;
    const size_t m_entry;
    EngineContext m_context;
    std::optional<FileIdentity> m_identity;
    SecondWatch m_watch;
    int64_t m_writtenTo = 0; // the forward pass has transformed [0, m_writtenTo)
    bool m_dirty = false;    // bytes written since the last flush
    int64_t m_restoreTotal = 0;
    int64_t m_restored = 0;
};

/// The rewrite of an open file with a strengthened key, under a journal of its own: what
/// CryptFile does once the file is open and the key made.
Status rewriteInPlace(RandomAccessFile &file, const QString &path, int64_t length,
                      const QByteArray &key, EngineContext context);

/// The path a journal records for a file.
QString absoluteJournalPath(const QString &path);

/// A failure whose undo failed too: the journal stays, and the text says what is left and
/// how to finish or undo it.
EngineError partlyEncrypted(const EngineError &cause, const EngineError &restore,
                            const QString &path);

/// Chooses the sample sectors of a file of `length` bytes (none for a file that one region
/// holds: its every sector is in the region).
std::vector<int64_t> journalSampleOffsets(int64_t length, int64_t region);

} // namespace obscurion
