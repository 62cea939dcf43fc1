// SPDX-License-Identifier: GPL-3.0-or-later
// Shortcuts on Linux desktops: an executable desktop entry, the launcher file managers and
// desktops show and start.
#include "Icons.h"
#include "Platform.h"
#include "Shortcut.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace obscurion {

namespace {
QString systemError(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

QString dataHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

// Desktop, the start menu's programs (shown in the desktops' application menus) and the
// programs started at login.
QString specialFolder(int32_t folder)
{
    switch (folder) {
    case ShortcutFolder::Desktop: {
        // The XDG desktop folder of user-dirs.dirs; without one, ~/Desktop.
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        return desktop.isEmpty() ? QDir::homePath() + QStringLiteral("/Desktop") : desktop;
    }
    case ShortcutFolder::Programs:
    case ShortcutFolder::StartMenu:
        return dataHome() + QStringLiteral("/applications");
    case ShortcutFolder::StartUp:
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
               QStringLiteral("/autostart");
    default:
        return {};
    }
}

// One argument of an Exec line: quoted, with the characters that stay special inside the
// quotes escaped, and "%" doubled so it is no field code.
QString execArgument(const QString &argument)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            quoted.append(QLatin1Char('\\'));
        if (c == QLatin1Char('%'))
            quoted.append(QLatin1Char('%'));
        quoted.append(c);
    }
    quoted.append(QLatin1Char('"'));
    return quoted;
}

// A value of a desktop entry, with the file format's own escapes.
QString entryValue(const QString &value)
{
    QString escaped;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            escaped.append(QStringLiteral("\\\\"));
            break;
        case '\n':
            escaped.append(QStringLiteral("\\n"));
            break;
        case '\t':
            escaped.append(QStringLiteral("\\t"));
            break;
        case '\r':
            escaped.append(QStringLiteral("\\r"));
            break;
        default:
            escaped.append(c);
        }
    }
    return escaped;
}

constexpr char IconName[] = "obscurion";

// The largest rendering of the program's icon that it carries, with its size in pixels.
std::pair<QString, int> largestCarriedIcon()
{
    initResources();
    const QString folder = programIconPath(AppIconNumber);
    std::pair<QString, int> largest{{}, 0};
    for (const QString &name : QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files)) {
        const int size = QFileInfo(name).completeBaseName().toInt();
        if (size > largest.second)
            largest = {folder + QLatin1Char('/') + name, size};
    }
    return largest;
}

// The program's icon as a file a launcher can name: the installed one beside the program,
// else the program's own icon copied into the user's icon theme folder.
QString iconFor(const QString &target)
{
    const QFileInfo installed(QFileInfo(target).absolutePath() +
                              QStringLiteral("/../share/icons/hicolor/scalable/apps/%1.svg")
                                  .arg(QLatin1String(IconName)));
    if (installed.exists())
        return installed.canonicalFilePath();
    const auto [carried, size] = largestCarriedIcon();
    if (carried.isEmpty())
        return QString::fromLatin1(IconName);
    const QString userIcon =
        dataHome() +
        QStringLiteral("/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(QLatin1String(IconName));
    if (!QFileInfo::exists(userIcon) && QDir().mkpath(QFileInfo(userIcon).absolutePath()) &&
        QFile::copy(carried, userIcon))
        (void)QFile::setPermissions(userIcon, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ReadGroup | QFileDevice::ReadOther);
    return QFileInfo::exists(userIcon) ? userIcon : QString::fromLatin1(IconName);
}

// The program takes one file on its command line, so a launcher passes one file a start
// ("%f"); the desktop starts the program once for each further file dropped on it.
QByteArray desktopEntry(const ShortcutRequest &request)
{
    const QString icon =
        request.iconLocation.isEmpty() ? iconFor(request.targetPath) : request.iconLocation;
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.0\n");
    text += QStringLiteral("Name=") + entryValue(request.description) + QLatin1Char('\n');
    // The installed entry's comment: one equal to the name only repeats it.
    text +=
        QStringLiteral("Comment=") + QStringLiteral(OBSCURION_LAUNCHER_COMMENT) + QLatin1Char('\n');
    text += QStringLiteral("Exec=") + entryValue(execArgument(request.targetPath)) +
            QStringLiteral(" %f\n");
    text += QStringLiteral("Icon=") + entryValue(icon) + QLatin1Char('\n');
    if (!request.workingDirectory.isEmpty())
        text += QStringLiteral("Path=") + entryValue(request.workingDirectory) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\nCategories=Utility;FileTools;\n");
    return text.toUtf8();
}

// Writes `contents` to a new file beside `path`, executable (the desktops start only
// launchers their owner marked so), and renames it over `path` once it is all on the disk:
// an earlier launcher is replaced in one step (a link of that name too, not the file it
// points to), and a failure leaves it as it was. The system's description of a failure.
QString replaceFile(const QString &path, const QByteArray &contents)
{
    QByteArray temporary =
        QFile::encodeName(QFileInfo(path).absolutePath() + QStringLiteral("/.") +
                          QFileInfo(path).fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return systemError(errno);
    int failure = 0;
    for (qsizetype written = 0; written < contents.size() && !failure;) {
        const ssize_t n =
            ::write(fd, contents.constData() + written, size_t(contents.size() - written));
        if (n > 0)
            written += n;
        else if (n < 0 && errno != EINTR)
            failure = errno;
    }
    if (!failure && ::fchmod(fd, 0755) != 0)
        failure = errno;
    if (!failure && ::fsync(fd) != 0)
        failure = errno;
    if (::close(fd) != 0 && !failure)
        failure = errno;
    if (!failure && ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0)
        failure = errno;
    if (failure) {
        (void)::unlink(temporary.constData());
        return systemError(failure);
    }
    return {};
}

// GNOME's desktop starts a launcher only when it is also marked as trusted; elsewhere this
// does nothing.
void markTrusted(const QString &path)
{
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty())
        return;
    QProcess mark;
    mark.setStandardOutputFile(QProcess::nullDevice());
    mark.setStandardErrorFile(QProcess::nullDevice());
    mark.start(gio, {QStringLiteral("set"), path, QStringLiteral("metadata::trusted"),
                     QStringLiteral("true")});
    if (!mark.waitForFinished(2000))
        mark.kill();
    mark.waitForFinished(500);
}

// Makes the folder and its parents; the system's description of the failure, or nothing.
QString makeFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (info.isDir())
        return {};
    if (info.exists())
        return systemError(ENOTDIR);
    if (QDir().mkpath(folder))
        return {};
    // mkpath keeps the reason to itself; one more try of the last step tells it.
    if (::mkdir(QFile::encodeName(folder).constData(), 0755) == 0 || errno == EEXIST)
        return {};
    return systemError(errno);
}
} // namespace

// Written to a temporary file that replaces an earlier launcher in one step, so a failure
// leaves the old one as it was.
ShortcutResult SystemPlatform::makeShortcut(const ShortcutRequest &request)
{
    ShortcutResult result;
    if (!isPlainFileName(request.description) ||
        (!request.subFolder.isEmpty() && !isPlainFileName(request.subFolder))) {
        result.error = systemError(EINVAL);
        return result;
    }
    QString folder = specialFolder(request.folder);
    if (folder.isEmpty()) {
        result.error = systemError(ENOENT);
        return result;
    }
    if (!request.subFolder.isEmpty())
        folder += QLatin1Char('/') + request.subFolder;
    result.path = folder + QLatin1Char('/') + request.description + QStringLiteral(".desktop");
    if (const QString error = makeFolder(folder); !error.isEmpty()) {
        result.error = error;
        return result;
    }

    if (const QString error = replaceFile(result.path, desktopEntry(request)); !error.isEmpty()) {
        result.error = error;
        return result;
    }
    // GNOME's desktop also wants the launcher marked as trusted; elsewhere this does nothing.
    markTrusted(result.path);
    return result;
}

} // namespace obscurion
