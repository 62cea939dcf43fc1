// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace obscurion {

/// The version record the build writes into the executable.
struct VersionRecord
{
    int major = 0;
    int minor = 0;
    int revision = 0;
    int build = 0;
    QString text;

    bool operator==(const VersionRecord &) const = default;
};

/// The operating-system calls of the program. The window code gets one passed in, so tests
/// hand in a recording fake.
class Platform
{
public:
    virtual ~Platform() = default;

    /// Normal scheduling priority for the process and the calling thread.
    virtual void setNormalPriority() = 0;
    /// Raised priority for the process and the calling thread. Refusals (missing
    /// privileges) are ignored.
    virtual void setHighPriority() = 0;
    /// The logged-on user's name; empty when it cannot be read or is longer than 100
    /// characters.
    virtual QString userName() = 0;
    /// A tone; returns when it has ended.
    virtual void beep(int hertz, int milliseconds) = 0;
    /// Flashes the window's caption once to draw the user's attention.
    virtual void flash(QWidget *window) = 0;
    /// Starts shutting the computer down and returns at once.
    virtual void shutDown() = 0;
    /// The version record of the running executable, or nothing when it has none.
    virtual std::optional<VersionRecord> versionRecord() = 0;
};

/// The real calls of the operating system the program was built for.
class SystemPlatform final : public Platform
{
public:
    void setNormalPriority() override;
    void setHighPriority() override;
    QString userName() override;
    void beep(int hertz, int milliseconds) override;
    void flash(QWidget *window) override;
    void shutDown() override;
    std::optional<VersionRecord> versionRecord() override;
};

/// The text of the program's command line after the program's own name. `arguments` are
/// the program's arguments as Qt split them (the first is the program).
QString commandLineAfterProgram(const QStringList &arguments);

/// User names longer than this count as unreadable.
constexpr int MaxUserNameLength = 100;

} // namespace obscurion
