// SPDX-License-Identifier: GPL-3.0-or-later
#include "JobWorker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QScopeGuard>
#include <QThread>

#include <cstdlib>

namespace obscurion {

/// The engine's observer; every call comes from the worker thread.
class JobWorker::Bridge final : public ProgressObserver
{
public:
    explicit Bridge(JobWorker &worker) : m_worker(worker) {}

    bool update(int64_t done, int64_t total, JobKind kind) override
    {
        if (!m_worker.m_ending)
            QMetaObject::invokeMethod(
                &m_worker,
                [&] {
                    if (!m_worker.m_ending)
                        m_worker.m_reports.progress(done, total, kind);
                },
                Qt::BlockingQueuedConnection);
        return m_worker.checkpoint();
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
    void phase(EnginePhase phase, int64_t, int64_t) override
    {
        const QString text = phaseText(phase);
        if (!text.isEmpty())
            status(text);
    }

private:
    JobWorker &m_worker;
};

namespace {

/// The worker whose engine runs, for the end of the process.
std::atomic<JobWorker *> g_running = nullptr;

/// exit() runs this on the thread that called it, with the event loop left for good: Qt's
/// display connection calls it when the display has gone. The engine still runs meanwhile,
/// and the process would end in the middle of its file.
void stopAtExit()
{
    if (JobWorker *worker = g_running.load())
        worker->stopNow();
}

} // namespace

JobWorker::JobWorker(const Clock &clock, FileSystem &files, Reports reports, QObject *parent)
    : QObject(parent), m_clock(clock), m_files(files), m_reports(std::move(reports)),
      m_bridge(std::make_unique<Bridge>(*this))
{}

JobWorker::~JobWorker() = default;

void JobWorker::run(const std::function<void(EngineContext)> &work)
{
    QEventLoop loop;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        work(EngineContext{*m_bridge, m_clock, m_files});
    }));
    connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    // Once, at the first job, late enough that what the engine uses was made before and is
    // taken down after it.
    static const bool atExit = std::atexit(stopAtExit) == 0;
    (void)atExit;
    m_thread = thread.get();
    g_running = this;
    const auto done = qScopeGuard([this] {
        g_running = nullptr;
        m_thread = nullptr;
    });
    thread->start();
    loop.exec();
    if (thread->isFinished())
        return;
    // The application is quitting, which ends every event loop: stop the engine, and go on
    // answering its reports until it has ended.
    {
        const std::lock_guard lock(m_holdMutex);
        m_abandoned = true;
    }
    m_released.notify_all();
    m_stop = true;
    while (!thread->wait(10))
        QCoreApplication::processEvents();
    {
        const std::lock_guard lock(m_holdMutex);
        m_abandoned = false;
    }
}

void JobWorker::stopNow()
{
    if (!m_thread || QThread::currentThread() != thread())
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
    while (!m_thread->wait(10))
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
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
    return m_stop.exchange(false);
}

} // namespace obscurion
