// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EngineContext.h"
#include "EngineError.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <vector>

namespace obscurion {

/// A file of a folder that was not done, and why.
struct FolderFailure
{
    QString path;
    EngineError error;
};

/// One folder entry of a job: the engine's work on every file of the folder, in the walk's
/// order, on the job's worker thread, in one call. Many small files cost the window no more
/// than one: the Status line names the file in work at most every tenth of a second, the
/// statistics come once per clock second for the whole folder, and the failures are
/// gathered for one report at the folder's end. A stop ends the file in work and the rest
/// of the folder.
class FolderRun
{
public:
    /// The engine's work on one file; what the folder run reports is the outcome.
    using FileWork = std::function<Status(const QString &path, EngineContext context)>;
    /// Runs on the worker thread, now and then, with the text for the Status line.
    using ShowStatus = std::function<void(const QString &text)>;

    /// `outer` is the worker's context: its observer hands reports to the window.
    FolderRun(EngineContext outer, ShowStatus showStatus);

    /// Walks `folder` and runs `work` on each file; with `removeEmptied`, every folder that is
    /// empty when its files are done is removed (what the shredder leaves).
    void run(const QString &folder, const FileWork &work, bool removeEmptied = false);

    /// Bytes of the whole job before this folder, and where the job's total appears once it
    /// is counted (negative until then), for the Status line.
    void setJobBytes(int64_t before, const std::atomic<int64_t> *total)
    {
        m_jobBefore = before;
        m_jobTotal = total;
    }

    /// A STOP that ends the rest of the folder, whatever the file in work made of it (one in
    /// a file's flush lets the flush end, and the file is done).
    void setStopFlag(std::atomic<bool> *flag) { m_stopFlag = flag; }

    /// Told of each file up to `files` ahead of the one in work, before its turn (for work
    /// made ahead, see ChecksumAhead).
    void setUpcoming(size_t files, std::function<void(const QString &path)> upcoming)
    {
        m_aheadFiles = files;
        m_upcoming = std::move(upcoming);
    }

    const std::vector<FolderFailure> &failures() const { return m_failures; }
    bool stopped() const { return m_stopped; }
    /// The bytes of the files worked on (as their engines saw them).
    int64_t bytesDone() const { return m_bytesDone; }

    /// The Status line for a file: its path and, when the job's total is known (positive), the
    /// job's share.
    static QString statusText(const QString &path, int64_t jobDone, int64_t jobTotal);

private:
    class Observer;

    EngineContext m_outer;
    ShowStatus m_showStatus;
    std::vector<FolderFailure> m_failures;
    bool m_stopped = false;
    int64_t m_bytesDone = 0;
    int64_t m_jobBefore = 0;
    const std::atomic<int64_t> *m_jobTotal = nullptr;
    int m_lastSecond = -1;
    EnginePhase m_phase = EnginePhase::Working; // as the window last heard
    std::atomic<bool> *m_stopFlag = nullptr;
    size_t m_aheadFiles = 0;
    std::function<void(const QString &path)> m_upcoming;
    std::chrono::steady_clock::time_point m_lastStatus{};
};

/// The box at a folder's end: the folder, then each file that was not done with the reason.
/// At most `shown` files are named; a line counts the rest.
QString folderFailureText(const QString &folder, const std::vector<FolderFailure> &failures,
                          int shown = 20);

} // namespace obscurion
