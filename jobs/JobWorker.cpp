// SPDX-License-Identifier: GPL-3.0-or-later
#include "JobWorker.h"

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
    void phase(EnginePhase phase, int64_t, int64_t) override
    {
        const QString text = phaseText(phase);
        if (!text.isEmpty())
            status(text);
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
    const bool ended = runOnThread(
        [&] {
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
    return m_stop.exchange(false);
}

} // namespace obscurion
