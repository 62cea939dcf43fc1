// SPDX-License-Identifier: GPL-3.0-or-later
#include "JobThreads.h"
#include "Platform.h"
#include "Tone.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QWidget>

#include <pwd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace obscurion {

namespace {
// Linux keeps a nice value per thread; the main thread's id is the process id. The job's
// threads follow through their own registry.
bool setNice(int value)
{
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    bool set = ::setpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()), value) == 0;
    set = ::setpriority(PRIO_PROCESS, thread, value) == 0 && set;
    return set;
}

constexpr int HighNice = -10;
constexpr char VersionRecordResource[] = ":/obscurion/version-record.txt";
} // namespace

void SystemPlatform::setNormalPriority()
{
    (void)setNice(0);
    (void)JobThreads::setLevel(PriorityLevel::Normal);
}

bool SystemPlatform::setHighPriority()
{
    const bool own = setNice(HighNice);
    return JobThreads::setLevel(PriorityLevel::High) && own;
}

QString SystemPlatform::userName()
{
    QString name;
    if (const passwd *entry = ::getpwuid(::geteuid()))
        name = QString::fromLocal8Bit(entry->pw_name);
    if (name.isEmpty()) {
        if (const char *login = ::getlogin())
            name = QString::fromLocal8Bit(login);
    }
    if (name.size() > MaxUserNameLength)
        return {};
    return name;
}

void SystemPlatform::beep(int hertz, int milliseconds)
{
    playTone(hertz, milliseconds);
}

void SystemPlatform::flash(QWidget *window)
{
    if (window)
        QApplication::alert(window->window(), 1000);
}

bool SystemPlatform::shutDown()
{
    return QProcess::startDetached(QStringLiteral("systemctl"), {QStringLiteral("poweroff")});
}

// The shell has split the line already; its words are joined again with single spaces.
QString commandLineAfterProgram(const QStringList &arguments)
{
    return arguments.mid(1).join(QLatin1Char(' '));
}

// The build embeds a two-line record: the numeric version "a.b.c.d", then the version text.
std::optional<VersionRecord> SystemPlatform::versionRecord()
{
    QFile file(QString::fromLatin1(VersionRecordResource));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (lines.size() < 2)
        return std::nullopt;
    const QStringList numbers = lines.at(0).trimmed().split(QLatin1Char('.'));
    if (numbers.size() != 4)
        return std::nullopt;
    int values[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = numbers.at(i).toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    return VersionRecord{values[0], values[1], values[2], values[3], lines.at(1).trimmed()};
}

} // namespace obscurion
