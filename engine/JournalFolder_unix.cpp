// SPDX-License-Identifier: GPL-3.0-or-later
#include "Journal.h"

#include "NativeName.h"

#include <QDir>

#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace obscurion {

QString journalFolder()
{
    // Asked for every file a job opens: each thread keeps the answer while the variables it
    // comes from stay as they were (Qt's reading of the environment takes a lock all threads
    // share).
    struct Last
    {
        std::optional<std::string> state;
        std::optional<std::string> home;
        QString folder;
    };
    const auto same = [](const std::optional<std::string> &kept, const char *now) {
        return now ? kept && *kept == now : !kept;
    };
    const auto kept = [](const char *now) {
        return now ? std::optional<std::string>(now) : std::nullopt;
    };
    thread_local std::optional<Last> last;
    const char *stateVariable = std::getenv("XDG_STATE_HOME");
    const char *homeVariable = std::getenv("HOME");
    if (last && same(last->state, stateVariable) && same(last->home, homeVariable))
        return last->folder;
    QString state = stateVariable ? QString::fromLocal8Bit(stateVariable) : QString();
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    const QString folder = state + QStringLiteral("/obscurion/runs");
    last = Last{kept(stateVariable), kept(homeVariable), QString(folder.constData(), folder.size())};
    return folder;
}

std::optional<int64_t> folderChangeTime(const QString &folder)
{
    // Asked for every file a job opens. Each thread keeps the folder open and asks the open
    // folder, which costs a third of a lookup by its path; a folder removed since (no links
    // left) or another folder asked for is opened anew.
    struct Open
    {
        QString folder;
        int fd = -1;
    };
    thread_local Open open;
    struct stat st
    {};
    if (open.fd >= 0 && open.folder == folder && ::fstat(open.fd, &st) == 0 && st.st_nlink > 0)
        return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (open.fd >= 0)
        ::close(open.fd);
    open = {QString(folder.constData(), folder.size()),
            ::open(encodeNativeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (open.fd < 0 || ::fstat(open.fd, &st) != 0)
        return std::nullopt;
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

} // namespace obscurion
