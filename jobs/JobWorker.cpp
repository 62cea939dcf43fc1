// SPDX-License-Identifier: GPL-3.0-or-later
#include "JobWorker.h"

#include "JobThreads.h"
#include "RunOnThread.h"

namespace obscurion {

/// The engine's observer; every call comes from the worker thread.
class JobWorker::Bridge final : public ProgressObserver
{
public:
    explicit Bridge(JobWorker &worker) : m_worker(worker) {}

    bool update(int64_t done, int64_t total, JobKind kind) override
    {
        QMetaObject::invokeMethod(
            &m_worker, [&] { m_worker.m_reports.progress(done, total, kind); },
            Qt::BlockingQueuedConnection);
        return m_worker.checkpoint();
    }
    bool poll() override { return m_worker.checkpoint(); }
    void status(const QString &text) override
    {
        QMetaObject::invokeMethod(
            &m_worker, [worker = &m_worker, text] { worker->m_reports.status(text); },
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
    JobWorker &m_worker;
};

JobWorker::JobWorker(const Clock &clock, FileSystem &files, Reports reports, QObject *parent)
    : QObject(parent), m_clock(clock), m_files(files), m_reports(std::move(reports)),
      m_bridge(std::make_unique<Bridge>(*this))
{}

JobWorker::~JobWorker() = default;

void JobWorker::run(const std::function<void(EngineContext)> &work)
{
    // When the application quits, the engine is stopped and passes its holds; its reports
    // are still answered until it has ended.
    m_stage = Stage::Starting;
    const bool ended = runOnThread(
        [&] {
            const JobThreads::Member member("obscurion-job");
            work(EngineContext{*m_bridge, m_clock, m_files});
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
