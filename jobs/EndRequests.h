// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <memory>

namespace obscurion {

/// The system's requests that the program end, turned into a signal on the window thread.
/// Without it the process would die in the middle of a file and leave it half encrypted.
/// On Linux these are the signals the command line tool catches: SIGTERM, SIGINT and SIGHUP
/// (as at a logout), SIGPWR (from a UPS at a power failure), SIGQUIT, the user signals and the
/// rest that would end the process; a closed pipe and a file-size limit become write errors
/// meanwhile. On Windows it is a log-off or shut-down (see MainWindowJobs for the rest of
/// the answer). One instance per process, made after the application.
class EndRequests final : public QObject
{
    Q_OBJECT

public:
    explicit EndRequests(QObject *parent = nullptr);
    ~EndRequests() override;

signals:
    void endRequested();

private:
    struct Listener;
    std::unique_ptr<Listener> m_listener;
};

} // namespace obscurion
