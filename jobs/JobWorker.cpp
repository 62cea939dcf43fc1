// SPDX-License-Identifier: GPL-3.0-or-later
#include "JobWorker.h"

#include "JobThreads.h"
#include "RunOnThread.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QThread>

#include <chrono>

namespace obscurion {

/// The engine's observer; every call comes from the worker thread.
class JobWorker::Bridge final : public ProgressObserver
{
public:
    explicit Bridge(JobWorker &worker) : m_worker(worker) {}

    bool update(int64_t done, int64_t total, JobKind kind) override
    {
        return report(done, total, kind, Qt::BlockingQueuedConnection);
    }
    bool postUpdate(int64_t done, int64_t total, JobKind kind) override
    {
        return report(done, total, kind, Qt::QueuedConnection);
    }
    bool poll() override { return m_worker.checkpoint(); }
    void status(const QString &text) override
    {
        QMetaObject::invokeMethod(
            &m_worker,
            [worker = &m_worker, text] {
                if (!worker->m_ending)
                    worker->m_reports.status(text);
            },
            Qt::QueuedConnection);
    }
    void phase(EnginePhase phase, int64_t done, int64_t total) override
    {
        m_worker.m_stage = stageOf(phase);
        const QString text = phaseText(phase);
        if (!text.isEmpty())
            status(text);
        if (m_worker.m_reports.phase)
            QMetaObject::invokeMethod(
                &m_worker,
                [worker = &m_worker, phase, done, total] {
                    worker->m_reports.phase(phase, done, total);
                },
                Qt::QueuedConnection);
    }

    static Stage stageOf(EnginePhase phase)
    {
        switch (phase) {
        case EnginePhase::Working:
            return Stage::Working;
        case EnginePhase::Restoring:
            return Stage::Restoring;
        case EnginePhase::Flushing:
            return Stage::Flushing;
        case EnginePhase::Finishing:
            break;
        }
        return Stage::Finishing;
    }

private:
    /// Shows the position on the window thread (waiting for it, or not), then takes Pause
    /// and STOP.
    bool report(int64_t done, int64_t total, JobKind kind, Qt::ConnectionType connection)
    {
        if (!m_worker.m_ending)
            QMetaObject::invokeMethod(
                &m_worker,
                [worker = &m_worker, done, total, kind] {
                    if (!worker->m_ending)
                        worker->m_reports.progress(done, total, kind);
                },
                connection);
        return m_worker.checkpoint();
    }

    JobWorker &m_worker;
};

namespace {

/// The worker whose engine runs, for the end of the process.
std::atomic<JobWorker *> g_running = nullptr;

/// Taken down when the window thread calls exit() from inside the event loop, as Qt's display
/// connection does when the display has gone. The engine still runs then, and the process
/// would end in the middle of its file. Objects of the calling thread are taken down first,
/// before any atexit() function and static object, so the engine stops while everything it
/// uses is still there.
struct StopAtExit
{
    StopAtExit() = default;
    StopAtExit(const StopAtExit &) = delete;
    StopAtExit &operator=(const StopAtExit &) = delete;
    ~StopAtExit()
    {
        if (JobWorker *worker = g_running.load())
            worker->stopNow();
    }
};

} // namespace

JobWorker::JobWorker(const Clock &clock, FileSystem &files, Reports reports, QObject *parent)
    : QObject(parent), m_clock(clock), m_files(files), m_reports(std::move(reports)),
      m_bridge(std::make_unique<Bridge>(*this))
{}

JobWorker::~JobWorker() = default;

void JobWorker::run(const std::function<void(EngineContext)> &work)
{
    static thread_local const StopAtExit stopAtExit;
    m_workDone = false;
    m_engineThread = nullptr;
    m_working = true;
    g_running = this;
    const auto done = qScopeGuard([this] {
        g_running = nullptr;
        m_working = false;
    });
    // When the application quits, the engine is stopped and passes its holds; its reports
    // are still answered until it has ended.
    m_stage = Stage::Starting;
    const bool ended = runOnThread(
        [&] {
            m_engineThread = QThread::currentThread();
            const JobThreads::Member member("obscurion-job");
            work(EngineContext{*m_bridge, m_clock, m_files});
            {
                const std::lock_guard lock(m_workMutex);
                m_workDone = true;
            }
            m_workEnded.notify_all();
        },
        [this] {
            {
                const std::lock_guard lock(m_holdMutex);
                m_abandoned = true;
            }
            m_released.notify_all();
            m_stop = true;
        });
    if (!ended) {
        const std::lock_guard lock(m_holdMutex);
        m_abandoned = false;
    }
}

void JobWorker::stopNow()
{
    if (!m_working || QThread::currentThread() != thread())
        return;
    m_ending = true;
    {
        const std::lock_guard lock(m_holdMutex);
        m_abandoned = true;
    }
    m_released.notify_all();
    m_stop = true;
    // A report the engine sent before it saw the end waits for its answer, which comes here
    // without touching the window.
    for (;;) {
        std::unique_lock lock(m_workMutex);
        if (m_workEnded.wait_for(lock, std::chrono::milliseconds(10),
                                 [this] { return m_workDone; }))
            break;
        lock.unlock();
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    }
    // And until its thread has ended, which the process's end must not overtake.
    if (QThread *engine = m_engineThread.load())
        engine->wait();
    {
        const std::lock_guard lock(m_holdMutex);
        m_abandoned = false;
    }
    m_ending = false;
}

void JobWorker::hold()
{
    const std::lock_guard lock(m_holdMutex);
    ++m_holds;
}

void JobWorker::release()
{
    {
        const std::lock_guard lock(m_holdMutex);
        if (m_holds > 0)
            --m_holds;
    }
    m_released.notify_all();
}

void JobWorker::requestStop()
{
    m_stop = true;
}

void JobWorker::clearStop()
{
    m_stop = false;
}

bool JobWorker::checkpoint()
{
    {
        std::unique_lock lock(m_holdMutex);
        m_released.wait(lock, [this] { return m_holds == 0 || m_abandoned; });
    }
    // Before the main pass the request waits for it; after it the file is done.
    if (m_stage != Stage::Working)
        return false;
    return m_stop.exchange(false);
}

} // namespace obscurion
