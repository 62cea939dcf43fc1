// SPDX-License-Identifier: GPL-3.0-or-later
#include "EndRequests.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace obscurion {

// A log-off or shut-down asks every top-level window first (WM_QUERYENDSESSION). Qt turns
// that into no close request: it asks the program for its data, which the jobs of the window
// answer by refusing the end while a job runs, then quits when the end comes. The question
// itself is the end request: it is passed on to Qt as it came.
struct EndRequests::Listener final : QAbstractNativeEventFilter
{
    explicit Listener(EndRequests &owner) : owner(owner) {}

    bool nativeEventFilter(const QByteArray &, void *message, qintptr *) override
    {
        if (static_cast<const MSG *>(message)->message == WM_QUERYENDSESSION)
            emit owner.endRequested();
        return false;
    }

    EndRequests &owner;
};

EndRequests::EndRequests(QObject *parent)
    : QObject(parent), m_listener(std::make_unique<Listener>(*this))
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installNativeEventFilter(m_listener.get());
}

EndRequests::~EndRequests()
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeNativeEventFilter(m_listener.get());
}

} // namespace obscurion
