// SPDX-License-Identifier: GPL-3.0-or-later
// The file system type of a path, from the mount table the kernel shows this process.
#include "FileSystemType.h"

#include "NativeName.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

namespace obscurion {

namespace {

/// The mount table writes blanks, tabs, line breaks and backslashes as octal escapes.
QString unescaped(const QByteArray &field)
{
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += char(code);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return QString::fromUtf8(out);
}

/// The mount table's lines give "major:minor" of the device in their third field, the mount
/// point in their fifth, and the type and the source after the " - " separator. The mount
/// of the file's device is the one; where none has that number (btrfs gives each subvolume
/// a number of its own), the mount whose point holds the file's real path.
std::optional<MountInfo> mountOf(dev_t device, const QString &realPath)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray wanted =
        QByteArray::number(major(device)) + ':' + QByteArray::number(minor(device));
    // The kernel reports no size for the table, so it is read to its end at once.
    const QByteArray text = table.read(4 << 20);
    std::optional<MountInfo> byDevice;
    std::optional<MountInfo> byPoint;
    qsizetype longestPoint = -1;
    // The last mount of a device or a point is the one that shows; keep reading to the end.
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        const int separator = fields.indexOf("-", 6);
        if (separator < 0 || separator + 1 >= fields.size())
            continue;
        const MountInfo mount{QString::fromUtf8(fields[separator + 1]),
                              separator + 2 < fields.size() ? unescaped(fields[separator + 2])
                                                            : QString()};
        if (fields[2] == wanted)
            byDevice = mount;
        const QString point = unescaped(fields[4]);
        const bool holds = point == QLatin1String("/") || realPath == point ||
                           realPath.startsWith(point + QLatin1Char('/'));
        if (holds && point.size() >= longestPoint) {
            longestPoint = point.size();
            byPoint = mount;
        }
    }
    return byDevice ? byDevice : byPoint;
}

} // namespace

std::optional<MountInfo> mountInfoOf(const QString &path)
{
    const QByteArray name = encodeNativeName(path);
    struct stat st
    {};
    if (::stat(name.constData(), &st) != 0)
        return std::nullopt;
    if (std::optional<MountInfo> mount = mountOf(st.st_dev, QFileInfo(path).canonicalFilePath()))
        return mount;
    // No mount table to read (a sandbox without /proc): the kernel's number for the type.
    struct statfs fs
    {};
    if (::statfs(name.constData(), &fs) != 0)
        return std::nullopt;
    const QString type = fileSystemNameOfMagic(uint64_t(fs.f_type));
    if (type.isEmpty())
        return std::nullopt;
    return MountInfo{type, {}};
}

std::optional<QString> fileSystemTypeOf(const QString &path)
{
    if (std::optional<MountInfo> mount = mountInfoOf(path))
        return mount->type;
    return std::nullopt;
}

} // namespace obscurion
