// SPDX-License-Identifier: GPL-3.0-or-later

// Renders an SVG into a Windows icon file with PNG-compressed 16, 32 and 48 pixel images,
// for the self-decryptor's resources.

#include <QBuffer>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgRenderer>

#include <cstdio>
#include <iterator>

namespace {

// An image of at most 256 colours is stored with a palette, which is smaller and loses
// nothing; one with more keeps its true colours.
QImage exactPalette(const QImage &image)
{
    QList<QRgb> colors;
    QHash<QRgb, int> index;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (index.contains(line[x]))
                continue;
            if (colors.size() == 256)
                return image;
            index.insert(line[x], int(colors.size()));
            colors.append(line[x]);
        }
    }
    QImage indexed(image.size(), QImage::Format_Indexed8);
    indexed.setColorTable(colors);
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        uchar *out = indexed.scanLine(y);
        for (int x = 0; x < image.width(); ++x)
            out[x] = uchar(index.value(line[x]));
    }
    return indexed;
}

QByteArray encodePng(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Quality 0 asks for the strongest compression.
    image.save(&buffer, "PNG", 0);
    return png;
}

QByteArray renderPng(QSvgRenderer &renderer, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();

    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const QByteArray trueColor = encodePng(argb);
    const QByteArray palette = encodePng(exactPalette(argb));
    return palette.size() < trueColor.size() ? palette : trueColor;
}

void appendLe16(QByteArray &out, quint16 v)
{
    out.append(char(v & 0xFF)).append(char(v >> 8));
}

void appendLe32(QByteArray &out, quint32 v)
{
    appendLe16(out, quint16(v & 0xFFFF));
    appendLe16(out, quint16(v >> 16));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s INPUT.svg OUTPUT.ico\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "%s: cannot read the SVG image\n", argv[1]);
        return 1;
    }

    const int sizes[] = {16, 32, 48};
    constexpr int count = int(std::size(sizes));
    QList<QByteArray> images;
    for (int size : sizes)
        images.append(renderPng(renderer, size));

    // ICONDIR, one ICONDIRENTRY per image, then the PNG streams.
    QByteArray ico;
    appendLe16(ico, 0);
    appendLe16(ico, 1);
    appendLe16(ico, count);
    quint32 offset = 6 + 16 * count;
    for (int i = 0; i < count; ++i) {
        ico.append(char(sizes[i])).append(char(sizes[i])).append('\0').append('\0');
        appendLe16(ico, 1);
        appendLe16(ico, 32);
        appendLe32(ico, quint32(images[i].size()));
        appendLe32(ico, offset);
        offset += quint32(images[i].size());
    }
    for (const QByteArray &png : images)
        ico.append(png);

    QSaveFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly) || out.write(ico) != ico.size() || !out.commit()) {
        std::fprintf(stderr, "%s: %s\n", argv[2], qPrintable(out.errorString()));
        return 1;
    }
    return 0;
}
