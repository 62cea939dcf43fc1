// SPDX-License-Identifier: GPL-3.0-or-later
#include "RunOnThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <memory>

namespace obscurion {

bool runOnThread(const std::function<void()> &work, const std::function<void()> &onQuit)
{
    std::unique_ptr<QThread> thread(QThread::create(work));
    const QCoreApplication *application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread()) {
        thread->start();
        thread->wait();
        return true;
    }
    QEventLoop loop;
    // Queued, so the quit arrives as an event in this thread: work that ends before exec() starts
    // still ends the loop.
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit,
                     Qt::QueuedConnection);
    thread->start();
    loop.exec();
    if (thread->isFinished())
        return true;
    if (onQuit)
        onQuit();
    // Waits in slices of 10 ms, because one unbounded wait would deadlock with work blocked on a
    // queued call into this thread.
    while (!thread->wait(10))
        QCoreApplication::processEvents();
    return false;
}

} // namespace obscurion
