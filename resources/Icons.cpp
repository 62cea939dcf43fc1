// SPDX-License-Identifier: GPL-3.0-or-later
#include "Icons.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>

#include <cmath>

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerResourceData()
{
    Q_INIT_RESOURCE(resources);
}

namespace obscurion {

namespace {

const QString ButtonCursorPath = QStringLiteral(":/icons/cursor101.svg");

QPixmap renderSvg(const QString &path, QSize logicalSize, qreal devicePixelRatio)
{
    initResources();
    if (path.isEmpty() || logicalSize.isEmpty() || !(devicePixelRatio > 0))
        return {};
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
    const QSize pixels(qRound(logicalSize.width() * devicePixelRatio),
                       qRound(logicalSize.height() * devicePixelRatio));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.setAspectRatioMode(Qt::KeepAspectRatio);
        renderer.render(&painter, QRectF(QPointF(0, 0), pixels));
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

// Without Qt's SVG icon engine (a plugin that a deployment can miss) the icon falls back
// to pixmaps rendered here at the usual sizes.
void addSvg(QIcon &icon, const QString &path, QIcon::State state)
{
    QIcon probe;
    probe.addFile(path, QSize(), QIcon::Normal, state);
    if (!probe.isNull()) {
        icon.addFile(path, QSize(), QIcon::Normal, state);
        return;
    }
    for (const int size : {16, 20, 24, 32, 40, 48, 64, 96, 128, 256})
        icon.addPixmap(renderSvg(path, QSize(size, size), 1.0), QIcon::Normal, state);
}

qreal screenRatio()
{
    if (!qGuiApp)
        return 1.0;
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

QCursor makeCursor(const QString &path, QPoint hotSpot)
{
    const QPixmap pixmap = renderSvg(path, CursorSize, screenRatio());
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
        return QStringLiteral(":/icons/app.svg");
    return QStringLiteral(":/icons/%1.svg").arg(number);
}

QIcon programIcon(int number)
{
    initResources();
    const QString path = programIconPath(number);
    QIcon icon;
    if (!path.isEmpty())
        addSvg(icon, path, QIcon::Off);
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
    addSvg(icon, offPath, QIcon::Off);
    addSvg(icon, onPath, QIcon::On);
    return icon;
}

QPixmap programPixmap(int number, QSize logicalSize, qreal devicePixelRatio)
{
    return renderSvg(programIconPath(number), logicalSize, devicePixelRatio);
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
