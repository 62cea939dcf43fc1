// SPDX-License-Identifier: GPL-3.0-or-later
// Preview of the program's icons and mouse pointers: every picture at 16, 24, 32 and
// 48 px, at 1x and 2x, on a light and a dark ground, labelled, in one PNG.
// Usage: obscurion-iconsheet [OUTPUT.png]   (run with QT_QPA_PLATFORM=offscreen)
#include "Icons.h"

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

using namespace obscurion;

namespace {

// Paints one row per icon or cursor into a single image and saves it under the name given, or as
// iconsheet.png. main collects the entries and sizes the sheet, then draws each entry's label and
// calls drawGround twice, for the light and the dark half. An entry with a nonzero number is
// rendered as an icon at each size; one with number 0 is drawn from its cursor. The layout relies
// on groundWidth adding up the same steps by which drawGround moves along the row.
struct Entry
{
    QString label;
    int number; // icon number, or 0 for a cursor
    QCursor cursor;
};

constexpr int Sizes[] = {16, 24, 32, 48};
constexpr int LabelWidth = 110;
constexpr int Gap = 8;
const QColor Light(0xf3, 0xf3, 0xf3);
const QColor Dark(0x2b, 0x2d, 0x30);

// Width of one ground: a gap, then each size and its gap at 1x and again at 2x. With the present
// sizes that is 8 + 152 + 272 = 432. A change to the steps in drawGround must be made here too, or
// pictures run past their ground.
int groundWidth()
{
    int width = Gap;
    for (const int size : Sizes)
        width += size + Gap;
    for (const int size : Sizes)
        width += 2 * size + Gap;
    return width;
}

QPixmap picture(const Entry &entry, int size, qreal ratio)
{
    if (entry.number)
        return programPixmap(entry.number, QSize(size, size), ratio);
    return QPixmap();
}

// Marks the click point with a magenta cross reaching 3 px each way. It leaves the painter's pen
// magenta, so the caller has to set its own pen before drawing text.
void drawHotSpot(QPainter &painter, QPoint at)
{
    painter.setPen(QPen(Qt::magenta, 1));
    painter.drawLine(at + QPoint(-3, 0), at + QPoint(3, 0));
    painter.drawLine(at + QPoint(0, -3), at + QPoint(0, 3));
}

// Draws one row's pictures on one ground, starting at x; returns nothing but paints.
void drawGround(QPainter &painter, const Entry &entry, int x, int y, int rowHeight,
                const QColor &ground)
{
    painter.fillRect(x, y, groundWidth(), rowHeight, ground);
    int cx = x + Gap;
    for (const qreal ratio : {1.0, 2.0}) {
        for (const int size : Sizes) {
            const int shown = int(size * ratio);
            // Centres the picture in the row: in a row of 104 px, one shown at 32 px starts 36 px
            // down.
            const int top = y + (rowHeight - shown) / 2;
            if (entry.number) {
                QPixmap pm = picture(entry, size, ratio);
                pm.setDevicePixelRatio(1.0); // draw device pixels one to one
                painter.drawPixmap(cx, top, pm);
            } else if (size == 32) {
                QPixmap pm = entry.cursor.pixmap();
                const qreal dpr = pm.devicePixelRatio();
                // A pixmap with a higher pixel ratio is not drawn in the 1x column, which then
                // stays empty.
                if (ratio == 1.0 && dpr == 1.0) {
                    painter.drawPixmap(cx, top, pm);
                    drawHotSpot(painter, QPoint(cx, top) + entry.cursor.hotSpot());
                } else if (ratio == 2.0) {
                    // Dividing by the ratio gives twice the logical size whatever the source: 32
                    // px at ratio 1 and 64 px at ratio 2 both become 64. The hot spot is in
                    // logical pixels, so it is doubled to match.
                    const QImage big = pm.toImage().scaled(pm.size() * 2 / dpr);
                    painter.drawImage(cx, top, big);
                    drawHotSpot(painter, QPoint(cx, top) + entry.cursor.hotSpot() * 2);
                }
            }
            // Advances even where nothing was drawn, so a cursor's picture stays under the same
            // column as the 32 px icons.
            cx += shown + Gap;
        }
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QString output =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("iconsheet.png");

    QList<Entry> entries;
    for (const int number : programIconNumbers()) {
        const QString label =
            number == AppIconNumber ? QStringLiteral("1 app") : QString::number(number);
        entries.append({label, number, QCursor()});
    }
    // Number 0 is what sends these entries down the cursor branch.
    entries.append({QStringLiteral("cursor 101"), 0, buttonCursor()});
    entries.append({QStringLiteral("cursor 80"), 0, toggleCursor()});

    // The tallest picture is 48 px at 2x, so 96 + 8 = 104 leaves 4 px free above and below it.
    const int rowHeight = 2 * 48 + Gap;
    const int width = LabelWidth + 2 * groundWidth() + Gap;
    const int height = Gap + 20 + entries.size() * rowHeight + Gap;
    QImage sheet(width, height, QImage::Format_ARGB32);
    sheet.fill(Qt::white);

    QPainter painter(&sheet);
    QFont font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(LabelWidth, Gap + 14,
                     QStringLiteral("16 24 32 48 px at 1x, then at 2x; light and dark ground"));

    int y = Gap + 20;
    for (const Entry &entry : entries) {
        // Set again for each row, because the hot spot marks change the pen.
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, y, LabelWidth - Gap, rowHeight),
                         Qt::AlignRight | Qt::AlignVCenter, entry.label);
        drawGround(painter, entry, LabelWidth, y, rowHeight, Light);
        drawGround(painter, entry, LabelWidth + groundWidth(), y, rowHeight, Dark);
        y += rowHeight;
    }
    // The painter must let go of the image before it is saved.
    painter.end();

    // The format follows the suffix of the output name, so a name without a known one fails here
    // and the program ends with status 1.
    if (!sheet.save(output)) {
        std::fprintf(stderr, "obscurion-iconsheet: cannot write %s\n", qPrintable(output));
        return 1;
    }
    std::printf("%s\n", qPrintable(output));
    return 0;
}
