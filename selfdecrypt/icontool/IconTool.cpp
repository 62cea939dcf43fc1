// SPDX-License-Identifier: GPL-3.0-or-later

// Renders the program's SVG drawings for targets that carry no SVG renderer:
//   obscurion_icontool INPUT.svg OUTPUT.ico [SIZE...]
//       a Windows icon file with PNG-compressed images (16, 32 and 48 pixels unless sizes
//       are given), for the executables' resources;
//   obscurion_icontool --png OUTDIR SIZE[,SIZE...] INPUT.svg...
//       OUTDIR/NAME/SIZE.png for every drawing and size, NAME being the drawing's file
//       name without ".svg".

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgRenderer>

#include <cstdio>

namespace {

// An image of at most 256 colours is stored with a palette, which is smaller and loses
// nothing; one with more keeps its true colours.
QImage exactPalette(const QImage &image)
{
    QList<QRgb> colors;
    QHash<QRgb, int> index;
    for (int y = 0; y < image.height(); ++y) {
        // Pixels are read as 32-bit QRgb values, so the caller must pass a 32-bit image; renderPng
        // converts to ARGB32 first.
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (index.contains(line[x]))
                continue;
            // Reached by a colour not yet seen, so the 257th distinct colour ends the scan. The
            // indices then stay within 0 to 255 and fit the one byte per pixel written below.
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

// Draws the SVG into a square, encodes it both in true colour and through exactPalette, and
// returns the shorter stream; on a tie the true-colour one wins.
QByteArray renderPng(QSvgRenderer &renderer, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it must be cleared before drawing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // A drawing that is not square is fitted inside the square, and the rest stays transparent.
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    renderer.render(&painter, QRectF(0, 0, size, size));
    // Painting must be finished before the image is read.
    painter.end();

    // Colour tables hold unpremultiplied colours, so the painted premultiplied pixels are
    // converted before exactPalette collects them.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const QByteArray trueColor = encodePng(argb);
    const QByteArray palette = encodePng(exactPalette(argb));
    return palette.size() < trueColor.size() ? palette : trueColor;
}

void appendLe16(QByteArray &out, quint16 v)
{
    out.append(char(v & 0xFF)).append(char(v >> 8));
}

// The low half goes first, so 0x12345678 is stored as 78 56 34 12.
void appendLe32(QByteArray &out, quint32 v)
{
    appendLe16(out, quint16(v & 0xFFFF));
    appendLe16(out, quint16(v >> 16));
}

// QSaveFile writes to a temporary file and puts it in place at commit, so a failed write leaves an
// existing file at this path as it was.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(out.errorString()));
        return false;
    }
    return true;
}

// A pixel size as an icon needs it: a whole number from 1 to 256.
bool parseSize(const QString &text, int &size)
{
    bool ok = false;
    size = text.toInt(&ok);
    return ok && size >= 1 && size <= 256;
}

// Renders every image first, because the directory at the front must state the length and offset
// of each stream that follows it.
bool writeIco(QSvgRenderer &renderer, const QList<int> &sizes, const QString &path)
{
    QList<QByteArray> images;
    for (int size : sizes)
        images.append(renderPng(renderer, size));

    // ICONDIR, one ICONDIRENTRY per image, then the PNG streams. A width or height of 256
    // is written as 0.
    const auto count = quint16(sizes.size());
    QByteArray ico;
    appendLe16(ico, 0);
    appendLe16(ico, 1);
    appendLe16(ico, count);
    // The first stream starts right behind the directory: with three images at 6 + 16 * 3 = 54.
    // Each image then moves the offset on by its own length, so the streams must be appended in
    // the order of the entries.
    quint32 offset = 6 + 16 * count;
    for (int i = 0; i < count; ++i) {
        const char side = char(sizes[i] & 0xFF);
        ico.append(side).append(side).append('\0').append('\0');
        // One colour plane and 32 bits per pixel are stated for every image, also when its PNG
        // stream uses a palette.
        appendLe16(ico, 1);
        appendLe16(ico, 32);
        appendLe32(ico, quint32(images[i].size()));
        appendLe32(ico, offset);
        offset += quint32(images[i].size());
    }
    for (const QByteArray &png : images)
        ico.append(png);
    return writeFile(path, ico);
}

bool openSvg(QSvgRenderer &renderer, const QString &path)
{
    if (renderer.load(path) && renderer.isValid())
        return true;
    std::fprintf(stderr, "%s: cannot read the SVG image\n", qPrintable(path));
    return false;
}

// Returns 2 for a wrong command line, which main passes on as the exit code; files that cannot be
// read or written give 1.
int usage(const char *program)
{
    std::fprintf(stderr,
                 "usage: %s INPUT.svg OUTPUT.ico [SIZE...]\n"
                 "       %s --png OUTDIR SIZE[,SIZE...] INPUT.svg...\n",
                 program, program);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    // Must precede the QGuiApplication, which picks its platform plugin when it is built. The
    // offscreen plugin needs no display; a value already set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);

    if (!args.isEmpty() && args.first() == QLatin1String("--png")) {
        // The option, the folder, the size list and at least one drawing make four arguments.
        if (args.size() < 4)
            return usage(argv[0]);
        const QString outDir = args[1];
        QList<int> sizes;
        // An empty piece, as in "16,,32", is no number and ends in the usage text before anything
        // is written.
        for (const QString &text : args[2].split(QLatin1Char(','))) {
            int size = 0;
            if (!parseSize(text, size))
                return usage(argv[0]);
            sizes.append(size);
        }
        for (const QString &input : args.mid(3)) {
            QSvgRenderer renderer;
            if (!openSvg(renderer, input))
                return 1;
            // Just the last suffix is dropped, so "a.b.svg" gives the folder "a.b".
            const QString folder = outDir + QLatin1Char('/') + QFileInfo(input).completeBaseName();
            // mkpath also succeeds when the folder already exists.
            if (!QDir().mkpath(folder)) {
                std::fprintf(stderr, "%s: cannot create the folder\n", qPrintable(folder));
                return 1;
            }
            for (int size : sizes) {
                if (!writeFile(QStringLiteral("%1/%2.png").arg(folder).arg(size),
                               renderPng(renderer, size)))
                    return 1;
            }
        }
        return 0;
    }

    if (args.size() < 2)
        return usage(argv[0]);
    QList<int> sizes;
    for (const QString &text : args.mid(2)) {
        int size = 0;
        if (!parseSize(text, size))
            return usage(argv[0]);
        sizes.append(size);
    }
    if (sizes.isEmpty())
        sizes = {16, 32, 48};
    QSvgRenderer renderer;
    if (!openSvg(renderer, args[0]))
        return 1;
    return writeIco(renderer, sizes, args[1]) ? 0 : 1;
}
