// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EngineContext.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

class QThread;

namespace obscurion {

/// Runs one engine call at a time on a thread of its own while the window thread goes on
/// handling its events, and carries the engine's reports over to the window thread.
///
/// A progress report waits until the window thread has shown it, so the stop request the
/// engine reads right after it includes a STOP given meanwhile. Between blocks, in every
/// phase, the engine waits while a hold is on (the Pause box, the STOP question), so it
/// processes no byte until the box is closed.
///
/// A stop request belongs to the file in work. The engine takes it at a check of its main
/// pass (the Working phase); one that comes before the pass waits for it, and one that comes
/// later (the restore, the flush, the finish) is not taken: the file is done by then, and
/// the caller clears it with takeLateStop() when the work ends.
class JobWorker : public QObject
{
    Q_OBJECT

public:
    struct Reports
    {
        /// A position of the file in work; runs on the window thread.
        std::function<void(int64_t done, int64_t total, JobKind kind)> progress;
        /// A status text (an engine's own or the text of a phase); runs on the window thread.
        std::function<void(const QString &text)> status;
        /// The engine entered a phase, with its position (or UnknownPosition) and total;
        /// runs on the window thread before the phase's first progress report.
        std::function<void(EnginePhase phase, int64_t done, int64_t total)> phase;
    };

    /// Where the engine in work is; Starting before it announced its main pass.
    enum class Stage { Starting, Working, Restoring, Flushing, Finishing };

    JobWorker(const Clock &clock, FileSystem &files, Reports reports, QObject *parent = nullptr);
    ~JobWorker() override;

    /// Runs `work` on the worker thread and returns when it has ended; the window's events
    /// are handled meanwhile. Called on the window thread, one call at a time.
    void run(const std::function<void(EngineContext)> &work);

    /// Holds the engine at its next block until the matching release(); holds nest.
    void hold();
    void release();
    /// Asks the engine to stop at its next block. The engine that sees the request takes it.
    void requestStop();
    /// For an end of the process that does not wait for the event loop (the session's end on
    /// Windows, an exit() from inside the loop such as Qt's when the display has gone): stops
    /// the engine and returns when it has ended, its file put back as at a STOP. Its reports
    /// are no longer shown. Does nothing while no engine runs; called on the window thread.
    void stopNow();
    void clearStop();
    bool stopRequested() const { return m_stop.load(); }
    /// Clears a stop request that no engine took; true when there was one.
    bool takeLateStop() { return m_stop.exchange(false); }
    /// Where the engine of the current run() is.
    Stage stage() const { return m_stage.load(); }

private:
    class Bridge;
    /// Waits while a hold is on, then takes a pending stop request.
    bool checkpoint();

    const Clock &m_clock;
    FileSystem &m_files;
    Reports m_reports;
    std::unique_ptr<Bridge> m_bridge;
    std::atomic<bool> m_stop = false;
    std::atomic<Stage> m_stage = Stage::Starting;
    std::mutex m_holdMutex;
    std::condition_variable m_released;
    int m_holds = 0;
    bool m_abandoned = false; // the window thread no longer answers; never wait again
    /// The process ends under the job: the reports are dropped.
    std::atomic<bool> m_ending = false;
    bool m_working = false; // run() runs an engine; window thread only
    std::mutex m_workMutex;
    std::condition_variable m_workEnded;
    bool m_workDone = false; // the engine's call has returned
    std::atomic<QThread *> m_engineThread = nullptr;
};

} // namespace obscurion
