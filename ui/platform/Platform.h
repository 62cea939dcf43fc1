// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class QWidget;

namespace obscurion {

/// The special folders a shortcut can go into.
namespace ShortcutFolder {
inline constexpr int32_t Desktop = 0;
inline constexpr int32_t Programs = 1;
inline constexpr int32_t StartMenu = 2;
inline constexpr int32_t StartUp = 3;
} // namespace ShortcutFolder

/// A shortcut to a program, as the shell's link object takes it.
struct ShortcutRequest
{
    int32_t folder = ShortcutFolder::Desktop;
    QString description; // the link's file name (without extension) and its description
    QString targetPath;  // the file the shortcut starts
    QString hotKey;
    QString iconLocation; // empty: the target's own icon
    QString workingDirectory;
    QString subFolder;       // a folder inside the special folder, empty for none
    int16_t windowStyle = 1; // 1: a normal window
};

/// What writing a shortcut gave: the file written, or the system's description of the
/// failure.
struct ShortcutResult
{
    QString path; // the file written, or meant to be where known
    QString error;
    bool ok() const { return error.isEmpty(); }
};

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

    /// Normal scheduling priority for the process, the calling thread and the threads of a
    /// running job (and of later ones).
    virtual void setNormalPriority() = 0;
    /// Raised priority for the process, the calling thread and the threads of a running job
    /// (and of later ones). False when the system refused it (missing privileges).
    virtual bool setHighPriority() = 0;
    /// The logged-on user's name; empty when it cannot be read or is longer than 100
    /// characters.
    virtual QString userName() = 0;
    /// A tone; returns when it has ended. Frequencies outside 37..32767 Hz and durations
    /// of 0 or less give no tone and return at once; without a sound device there is no
    /// tone either.
    virtual void beep(int hertz, int milliseconds) = 0;
    /// Flashes the window's caption once to draw the user's attention.
    virtual void flash(QWidget *window) = 0;
    /// Starts shutting the computer down and returns at once; false when the command could
    /// not be started.
    virtual bool shutDown() = 0;
    /// The version record of the running executable, or nothing when it has none.
    virtual std::optional<VersionRecord> versionRecord() = 0;
    /// Writes a shortcut named `request.description` into the special folder (a shell link
    /// on Windows, an executable desktop entry elsewhere), replacing one of the same name.
    [[nodiscard]] virtual ShortcutResult makeShortcut(const ShortcutRequest &request) = 0;
};

/// The real calls of the operating system the program was built for.
class SystemPlatform final : public Platform
{
public:
    void setNormalPriority() override;
    bool setHighPriority() override;
    QString userName() override;
    void beep(int hertz, int milliseconds) override;
    void flash(QWidget *window) override;
    bool shutDown() override;
    std::optional<VersionRecord> versionRecord() override;
    ShortcutResult makeShortcut(const ShortcutRequest &request) override;
};

/// The text of the program's command line after the program's own name. `arguments` are
/// the program's arguments as Qt split them (the first is the program).
QString commandLineAfterProgram(const QStringList &arguments);

/// User names longer than this count as unreadable.
constexpr int MaxUserNameLength = 100;

} // namespace obscurion
