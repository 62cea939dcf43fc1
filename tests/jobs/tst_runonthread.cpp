// SPDX-License-Identifier: GPL-3.0-or-later
#include "RunOnThread.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>

using namespace obscurion;

// Checks that runOnThread does the work on another thread while the caller's event loop keeps
// running, and that a request to quit is passed to the work rather than cutting it off. Both tests
// let the work call back into the application's thread, which succeeds only while that thread
// still handles events.
class TestRunOnThread : public QObject
{
    Q_OBJECT

private slots:
    void eventsGoOnMeanwhile()
    {
        QThread *workThread = nullptr;
        int ticks = 0;
        QTimer timer;
        timer.setInterval(5);
        connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start();
        QSemaphore fiveTicks;
        const bool ended = runOnThread([&] {
            workThread = QThread::currentThread();
            // A blocking call into the application's thread is answered.
            for (int answered = 0; answered < 5;) {
                // The worker waits until the lambda has run, so `answered` and `ticks` are not
                // accessed by both threads at once.
                QMetaObject::invokeMethod(
                    qApp, [&] { answered = ticks; }, Qt::BlockingQueuedConnection);
                QThread::msleep(5);
            }
        });
        QVERIFY(ended);
        QVERIFY(workThread && workThread != QThread::currentThread());
        QVERIFY(ticks >= 5);
    }

    // Last: once quitting, no later event loop of this process would run.
    void quittingAsksTheWorkToEndAndStillAnswersIt()
    {
        // Atomic because the quit callback sets it while the worker polls it.
        std::atomic<bool> quitAsked = false;
        int onQuitCalls = 0;
        bool answeredAfterQuit = false;
        // Fires only once an event loop runs, so the quit arrives while runOnThread is waiting.
        QTimer::singleShot(20, qApp, [] { QCoreApplication::exit(0); });
        const bool ended = runOnThread(
            [&] {
                while (!quitAsked)
                    QThread::msleep(1);
                // Bounded, so a caller that stopped answering fails the test, not hangs it.
                QSemaphore answered;
                QMetaObject::invokeMethod(
                    qApp, [&] { answered.release(); }, Qt::QueuedConnection);
                answeredAfterQuit = answered.tryAcquire(1, 3000);
            },
            [&] {
                ++onQuitCalls;
                quitAsked = true;
            });
        // The result is false although the work ran to its end: it reports the quit.
        QVERIFY(!ended);
        QCOMPARE(onQuitCalls, 1);
        QVERIFY(answeredAfterQuit);
    }
};

QTEST_GUILESS_MAIN(TestRunOnThread)
#include "tst_runonthread.moc"
