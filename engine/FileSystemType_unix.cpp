// SPDX-License-Identifier: GPL-3.0-or-later
// The file system type of a path, from the mount table the kernel shows this process.
#include "FileSystemType.h"

#include "NativeName.h"

#include <QFile>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace obscurion {

namespace {

/// The mount table's lines give "major:minor" of the device in their third field and the
/// type after the " - " separator.
std::optional<QString> typeOfDevice(dev_t device)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray wanted =
        QByteArray::number(major(device)) + ':' + QByteArray::number(minor(device));
    // The kernel reports no size for the table, so it is read to its end at once.
    const QByteArray text = table.read(4 << 20);
    std::optional<QString> found;
    // The last mount of a device is the one that shows; keep reading to the end.
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 3 || fields[2] != wanted)
            continue;
        const int separator = fields.indexOf("-", 6);
        if (separator < 0 || separator + 1 >= fields.size())
            continue;
        found = QString::fromUtf8(fields[separator + 1]);
    }
    return found;
}

} // namespace

std::optional<QString> fileSystemTypeOf(const QString &path)
{
    struct stat st
    {};
    if (::stat(encodeNativeName(path).constData(), &st) != 0)
        return std::nullopt;
    return typeOfDevice(st.st_dev);
}

} // namespace obscurion
