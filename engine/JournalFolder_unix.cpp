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
    // Asked for every file a job opens: each thread keeps the answer while the variable
    // stays as it was (Qt's reading of the environment takes a lock all threads share).
    struct Last
    {
        std::string variable;
        bool set = false;
        QString folder;
    };
    thread_local std::optional<Last> last;
    const char *variable = std::getenv("XDG_STATE_HOME");
    if (last && last->set == (variable != nullptr) && (!variable || last->variable == variable))
        return last->folder;
    QString state = variable ? QString::fromLocal8Bit(variable) : QString();
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    const QString folder = state + QStringLiteral("/obscurion/runs");
    last = Last{variable ? std::string(variable) : std::string(), variable != nullptr,
                QString(folder.constData(), folder.size())};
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
