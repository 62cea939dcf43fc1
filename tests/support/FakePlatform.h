// SPDX-License-Identifier: GPL-3.0-or-later
// A platform for tests: records every call and touches nothing of the machine.
#pragma once

#include "ObscurionVersion.h"
#include "platform/Platform.h"

#include <QStringList>

#include <functional>

namespace obscurion {

class FakePlatform final : public Platform
{
public:
    enum class Priority { Untouched, Normal, High };

    /// Every call in order: "normal", "high", "userName", "beep 1000 500", "flash", "shutDown",
    /// "versionRecord", "makeShortcut Obscurion".
    QStringList calls;
    Priority priority = Priority::Untouched;
    QString name = QStringLiteral("tester");
    std::optional<VersionRecord> record =
        VersionRecord{Version::Major, Version::Minor, Version::Revision, Version::Build,
                      QString::fromLatin1(Version::Text)};
    int shutDowns = 0;

    void setNormalPriority() override
    {
        calls.append(QStringLiteral("normal"));
        priority = Priority::Normal;
    }
    /// Whether the system lets the priority rise.
    bool raiseAllowed = true;
    bool setHighPriority() override
    {
        calls.append(QStringLiteral("high"));
        if (raiseAllowed)
            priority = Priority::High;
        return raiseAllowed;
    }
    QString userName() override
    {
        calls.append(QStringLiteral("userName"));
        return name;
    }
    /// Runs inside beep() after it is recorded, on the caller's thread: a test makes the
    /// tone last by blocking here.
    std::function<void()> whileBeeping;

    void beep(int hertz, int milliseconds) override
    {
        calls.append(QStringLiteral("beep %1 %2").arg(hertz).arg(milliseconds));
        if (whileBeeping)
            whileBeeping();
    }
    void flash(QWidget *) override { calls.append(QStringLiteral("flash")); }
    /// Whether the shut-down command starts.
    bool shutDownStarts = true;
    bool shutDown() override
    {
        calls.append(QStringLiteral("shutDown"));
        ++shutDowns;
        return shutDownStarts;
    }
    std::optional<VersionRecord> versionRecord() override
    {
        calls.append(QStringLiteral("versionRecord"));
        return record;
    }
    /// Every shortcut asked for, and what each call returns (set `shortcutResult.error` to
    /// make it fail).
    QList<ShortcutRequest> shortcuts;
    ShortcutResult shortcutResult{QStringLiteral("/desktop/Obscurion"), {}};
    ShortcutResult makeShortcut(const ShortcutRequest &request) override
    {
        calls.append(QStringLiteral("makeShortcut ") + request.description);
        shortcuts.append(request);
        return shortcutResult;
    }
};

} // namespace obscurion
