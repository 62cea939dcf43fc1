// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineFakes.h"

#include <QProcess>

namespace obscurion::testing {

ImmutableFile::ImmutableFile(const QString &path) : m_path(path)
{
    QProcess chattr;
    chattr.start(QStringLiteral("chattr"), {QStringLiteral("+i"), path});
    m_ok = chattr.waitForFinished() && chattr.exitStatus() == QProcess::NormalExit &&
           chattr.exitCode() == 0;
}

ImmutableFile::~ImmutableFile()
{
    if (!m_ok)
        return;
    QProcess chattr;
    chattr.start(QStringLiteral("chattr"), {QStringLiteral("-i"), m_path});
    chattr.waitForFinished();
}

} // namespace obscurion::testing
