// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EngineContext.h"
#include "EngineError.h"
#include "Journal.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace obscurion {

/// How a run that a kill, a crash or a power cut interrupted is to end.
enum class RecoveryChoice {
    Finish, // the file ends exactly as if the run had completed
    Undo,   // the file is put back exactly as it was before the run
};

/// The journal entry of an interrupted run on one file.
struct PendingRun
{
    QString journalPath;
    JournalRecord record;
    size_t entry = 0;
};

/// The interrupted run that a journal in `folder` records for the open file, found by the
/// file's identity; nothing when there is none.
std::optional<PendingRun> findPendingRun(FileSystem &files, RandomAccessFile &file,
                                         const QString &folder = journalFolder());

/// Whether an interrupted run is recorded for the file at `path` (false when the file cannot
/// be opened: the work that follows says why).
bool hasInterruptedRun(const QString &path, FileSystem &files = FileSystem::native(),
                       const QString &folder = journalFolder());

/// The interrupted run recorded for the file at `path`, if any.
std::optional<PendingRun> pendingRunOf(const QString &path, FileSystem &files = FileSystem::native(),
                                       const QString &folder = journalFolder());

/// Drops a file from its journal (the journal goes when it names no other file): for a
/// file that is gone, shredded.
Status forgetPendingRun(const PendingRun &run, FileSystem &files = FileSystem::native());

/// The error that the engines that only read a file give for one with an interrupted run.
EngineError interruptedRunError();

/// Finishes or undoes the interrupted run on the file at `path`. Refuses, changing nothing,
/// when there is none, when the password is not the run's, when the file no longer matches
/// its journal (another length, or sample sectors outside the region in work not in the
/// state the journal expects: a backup copied over it), and when a sector of the region is
/// torn below the journal's grain. A failure midway keeps the journal, so the call can be
/// made again.
Status RecoverFile(const QString &path, const QByteArray &password, RecoveryChoice choice,
                   EngineContext context, const QString &folder = journalFolder());

} // namespace obscurion
