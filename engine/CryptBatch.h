// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BlockBuffer.h"
#include "EngineContext.h"
#include "EngineError.h"
#include "Journal.h"
#include "SectorChecksum.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace obscurion {

/// Encrypts or decrypts the files of one command under one journal, so that durability
/// does not cost a flush per file: small files are read and transformed and held until a
/// batch is full; then one journal record names them all, they are written, and one flush
/// of each file system makes them durable. A larger file runs alone as CryptFile runs it.
/// Every file ends as CryptFile would leave it; the results come when they are known.
class CryptBatch
{
public:
    struct Done
    {
        QString path;
        Status status;
    };

    /// The password is strengthened once for all the files.
    CryptBatch(const QByteArray &password, EngineContext context);
    ~CryptBatch();
    CryptBatch(const CryptBatch &) = delete;
    CryptBatch &operator=(const CryptBatch &) = delete;

    /// Takes the next file; `progress` sees a file that runs alone. Returns the files that
    /// are done by now, in order: a batch that this file filled, or this file itself.
    std::vector<Done> add(const QString &path, ProgressObserver &progress);
    /// Writes the files held back; the journal goes once they are durable.
    std::vector<Done> finish();
    /// Drops the files held back, which nothing has written to yet (a stop).
    void abandon();

    /// Files up to this length are held back for a batch.
    static constexpr int64_t SmallFile = int64_t(1) << 20;

private:
    struct Held;
    std::vector<Done> writeBatch();
    void refuseWhatCannotFit(std::vector<std::optional<EngineError>> &failures) const;
    Status startJournal();

    QByteArray m_password;
    QByteArray m_key;
    bool m_keyMade = false;
    EngineContext m_context;
    std::vector<std::unique_ptr<Held>> m_held;
    BlockBuffer m_buffer{0}; // the held files' bytes, one after the other
    int64_t m_bufferUsed = 0;
    std::optional<SectorChecksum> m_sums;
    int64_t m_recordBytes = 0; // about what the batch's journal record takes
    std::unique_ptr<Journal> m_journal;
    JournalRecord m_record;
};

} // namespace obscurion
