// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace obscurion {

/// One mounted file system, as the system reports it.
struct MountRecord
{
    QString rootPath;  // where it is mounted
    QByteArray device; // "/dev/sdb1", "proc", "server:/export", ...
    QByteArray fileSystemType;
    QByteArray subvolume; // the part of the device mounted there, where the system says
    qint64 bytesTotal = 0;
};

/// The folders a file manager offers as places to start from, in the order to show them:
/// the root, the home folder and the user's volumes (Windows: the drives).
QStringList userVolumes();

/// The choice made from the mounted file systems (Linux): the root and `home` first, then,
/// in name order, the volumes mounted under /media, /run/media and /mnt, below the home
/// folder, or from a block device elsewhere outside the system's own folders. Pseudo and
/// system file systems, small memory file systems, mounts in hidden folders and a second
/// mount of a device already listed (a bind mount, the root's included) are left out.
QStringList chooseUserVolumes(const QList<MountRecord> &mounts, const QString &home);

} // namespace obscurion
