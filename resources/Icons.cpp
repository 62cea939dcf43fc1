// SPDX-License-Identifier: GPL-3.0-or-later
#include "Icons.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <QHash>

#include <algorithm>
#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerResourceData()
{
    Q_INIT_RESOURCE(resources);
}

namespace obscurion {

namespace {

const QString ButtonCursorPath = QStringLiteral(":/icons/cursor101");

// Every rendering of one drawing, smallest first, decoded from the resources.
QList<QImage> decodeRenderings(const QString &folder)
{
    QList<QImage> images;
    const QDir dir(folder);
    for (const QString &name : dir.entryList({QStringLiteral("*.png")}, QDir::Files)) {
        QImage image(dir.filePath(name));
        if (!image.isNull())
            images.append(image);
    }
    std::sort(images.begin(), images.end(),
              [](const QImage &a, const QImage &b) { return a.width() < b.width(); });
    return images;
}

// As decodeRenderings, decoded once per drawing: the progress display changes its pictures
// during a job, and decoding every rendering each time held up the window thread for
// milliseconds while the engine waited for its report to be shown.
QList<QImage> renderings(const QString &folder)
{
    initResources();
    if (folder.isEmpty())
        return {};
    static std::mutex mutex;
    static QHash<QString, QList<QImage>> decoded;
    const std::lock_guard lock(mutex);
    auto found = decoded.constFind(folder);
    if (found == decoded.constEnd())
        found = decoded.insert(folder, decodeRenderings(folder));
    return *found;
}

// The drawing at the asked size: the rendering of exactly that size, or the smallest
// larger one scaled down (the largest scaled up when none is larger).
QPixmap drawingAt(const QString &folder, QSize logicalSize, qreal devicePixelRatio)
{
    if (logicalSize.isEmpty() || !(devicePixelRatio > 0))
        return {};
    const QList<QImage> images = renderings(folder);
    if (images.isEmpty())
        return {};
    const QSize pixels(qRound(logicalSize.width() * devicePixelRatio),
                       qRound(logicalSize.height() * devicePixelRatio));
    const auto fits = std::find_if(images.begin(), images.end(), [&](const QImage &image) {
        return image.width() >= pixels.width() && image.height() >= pixels.height();
    });
    const QImage &best = fits != images.end() ? *fits : images.last();
    QImage image = best.size() == pixels
                       ? best
                       : best.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

void addDrawing(QIcon &icon, const QString &folder, QIcon::State state)
{
    for (const QImage &image : renderings(folder))
        icon.addPixmap(QPixmap::fromImage(image), QIcon::Normal, state);
}

qreal screenRatio()
{
    if (!qGuiApp)
        return 1.0;
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

QCursor makeCursor(const QString &folder, QPoint hotSpot)
{
    const QPixmap pixmap = drawingAt(folder, CursorSize, screenRatio());
    if (pixmap.isNull())
        return QCursor(Qt::PointingHandCursor);
    return QCursor(pixmap, hotSpot.x(), hotSpot.y());
}

} // namespace

void initResources()
{
    static const bool registered = (registerResourceData(), true);
    Q_UNUSED(registered);
}

QList<int> programIconNumbers()
{
    return {AppIconNumber, 10, 11, 20, 21, 30, 31, 40, 41, 50, 51, 60, 61, 70, 71, 80, 90};
}

QString programIconPath(int number)
{
    if (!programIconNumbers().contains(number))
        return {};
    if (number == AppIconNumber)
        return QStringLiteral(":/icons/app");
    return QStringLiteral(":/icons/%1").arg(number);
}

QIcon programIcon(int number)
{
    initResources();
    const QString path = programIconPath(number);
    QIcon icon;
    if (!path.isEmpty())
        addDrawing(icon, path, QIcon::Off);
    return icon;
}

QIcon programToggleIcon(int offNumber, int onNumber)
{
    initResources();
    const QString offPath = programIconPath(offNumber);
    const QString onPath = programIconPath(onNumber);
    QIcon icon;
    if (offPath.isEmpty() || onPath.isEmpty())
        return icon;
    addDrawing(icon, offPath, QIcon::Off);
    addDrawing(icon, onPath, QIcon::On);
    return icon;
}

QPixmap programPixmap(int number, QSize logicalSize, qreal devicePixelRatio)
{
    return drawingAt(programIconPath(number), logicalSize, devicePixelRatio);
}

QCursor buttonCursor()
{
    return makeCursor(ButtonCursorPath, ButtonCursorHotSpot);
}

QCursor toggleCursor()
{
    return makeCursor(programIconPath(80), ToggleCursorHotSpot);
}

} // namespace obscurion
