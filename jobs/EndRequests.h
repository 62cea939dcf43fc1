// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <memory>

namespace obscurion {

/// The system's requests that the program end (on Linux SIGTERM, SIGINT and SIGHUP, as at a
/// logout), turned into a signal on the window thread. Without it the process would die in
/// the middle of a file and leave it half encrypted. One instance per process.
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
