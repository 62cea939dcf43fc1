// SPDX-License-Identifier: GPL-3.0-or-later
// The volumes on Windows: every drive letter and every volume mounted in a folder.
#include "Volumes.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>

namespace obscurion {

// Merges the mounted volumes with the drive letters, brings both to one spelling, drops repeats
// and sorts what is left.
QStringList userVolumes()
{
    QStringList roots;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        if (volume.isValid())
            roots.append(volume.rootPath());
    }
    for (const QFileInfo &drive : QDir::drives())
        roots.append(drive.absoluteFilePath());
    // removeDuplicates compares exact strings, so a root found by both loops must be spelled alike
    // before it runs.
    for (QString &root : roots)
        root = QDir::cleanPath(QDir(root).absolutePath());
    roots.removeDuplicates();
    const QString systemRoot = QDir::cleanPath(QDir::rootPath());
    std::sort(roots.begin(), roots.end(), [&](const QString &a, const QString &b) {
        // The system root precedes the rest: with C:/ as that root, A:/, D:/, C:/ becomes C:/,
        // A:/, D:/.
        if ((a == systemRoot) != (b == systemRoot))
            return a == systemRoot;
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return roots;
}

} // namespace obscurion
