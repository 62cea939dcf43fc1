// SPDX-License-Identifier: GPL-3.0-or-later
#include "Icons.h"

#include <QGuiApplication>
#include <QImage>
#include <QTest>

using namespace obscurion;

namespace {

// Checks the icons, pixmaps and cursors of the program by rendering them and examining the pixels,
// so that a resource that loads but draws nothing is noticed. opaquePixels() supplies the measure:
// a picture passes if at least a tenth of its area is covered. The other tests cover unknown
// numbers, the two pictures of a pair, high-resolution screens and the position of the cursors'
// hot spots.
int opaquePixels(const QPixmap &pixmap)
{
    // One fixed format with an alpha channel, whatever the pixmap uses internally. A null pixmap
    // gives an image without rows and a count of 0.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Pixels at half opacity or less, such as faint smoothed edges, do not count.
            if (qAlpha(image.pixel(x, y)) > 128)
                ++count;
        }
    }
    return count;
}

} // namespace

class TestIcons : public QObject
{
    Q_OBJECT

private slots:
    void everyIconDraws_data()
    {
        QTest::addColumn<int>("number");
        for (const int number : {1, 10, 11, 20, 21, 30, 31, 40, 41, 50, 51, 60, 61, 70, 71, 80, 90})
            QTest::addRow("%d", number) << number;
    }

    void everyIconDraws()
    {
        QFETCH(int, number);
        QVERIFY(programIconNumbers().contains(number));

        const QIcon icon = programIcon(number);
        QVERIFY(!icon.isNull());
        for (const int size : {16, 32}) {
            const QPixmap fromIcon = icon.pixmap(QSize(size, size));
            QCOMPARE(fromIcon.size(), QSize(size, size));
            // Integer division: at least 25 of 256 pixels at size 16, and 102 of 1024 at size 32.
            QVERIFY2(opaquePixels(fromIcon) >= size * size / 10, "icon draws almost nothing");

            const QPixmap direct = programPixmap(number, QSize(size, size), 1.0);
            QCOMPARE(direct.size(), QSize(size, size));
            QVERIFY2(opaquePixels(direct) >= size * size / 10, "pixmap draws almost nothing");
        }
    }

    void pixmapFollowsDeviceRatio()
    {
        // The size asked for is in logical units: 24 at a ratio of 2 gives 48 real pixels, still
        // displayed as 24.
        const QPixmap pixmap = programPixmap(51, QSize(24, 24), 2.0);
        QCOMPARE(pixmap.size(), QSize(48, 48));
        QCOMPARE(pixmap.devicePixelRatio(), 2.0);
        QCOMPARE(pixmap.deviceIndependentSize(), QSizeF(24, 24));
    }

    void unknownNumbersGiveNothing_data()
    {
        QTest::addColumn<int>("number");
        QTest::newRow("zero") << 0;
        QTest::newRow("between pairs") << 12;
        QTest::newRow("cursor number") << 101;
        QTest::newRow("negative") << -10;
    }

    void unknownNumbersGiveNothing()
    {
        QFETCH(int, number);
        // An unknown number must yield empty results from all three functions, not a substitute
        // picture.
        QVERIFY(programIconPath(number).isEmpty());
        QVERIFY(programIcon(number).isNull());
        QVERIFY(programPixmap(number, QSize(16, 16), 1.0).isNull());
    }

    void pairsDiffer_data()
    {
        QTest::addColumn<int>("first");
        // The first number of each pair; its partner is one higher. 80 and 90 are absent because
        // they have no partner.
        for (const int first : {10, 20, 30, 40, 50, 60, 70})
            QTest::addRow("%d", first) << first;
    }

    void pairsDiffer()
    {
        QFETCH(int, first);
        const QImage a = programPixmap(first, QSize(32, 32), 1.0).toImage();
        const QImage b = programPixmap(first + 1, QSize(32, 32), 1.0).toImage();
        QVERIFY(a != b);
    }

    void toggleIconHasBothStates()
    {
        const QIcon icon = programToggleIcon(60, 61);
        const QImage off = icon.pixmap(QSize(32, 32), QIcon::Normal, QIcon::Off).toImage();
        const QImage on = icon.pixmap(QSize(32, 32), QIcon::Normal, QIcon::On).toImage();
        // Both sides are brought to one format, since images in different formats can compare
        // unequal even with the same picture.
        QCOMPARE(off.convertToFormat(QImage::Format_ARGB32),
                 programPixmap(60, QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32));
        QVERIFY(off != on);
        // One unknown number makes the whole icon null, even though 60 exists.
        QVERIFY(programToggleIcon(60, 62).isNull());
    }

    void cursorsHaveTheirHotSpotInside_data()
    {
        QTest::addColumn<QCursor>("cursor");
        QTest::addColumn<QPoint>("hotSpot");
        QTest::newRow("buttons") << buttonCursor() << ButtonCursorHotSpot;
        QTest::newRow("toggles") << toggleCursor() << ToggleCursorHotSpot;
    }

    void cursorsHaveTheirHotSpotInside()
    {
        QFETCH(QCursor, cursor);
        QFETCH(QPoint, hotSpot);
        // A cursor that falls back to a standard shape would fail here.
        QCOMPARE(cursor.shape(), Qt::BitmapCursor);
        const QPixmap pixmap = cursor.pixmap();
        QVERIFY(!pixmap.isNull());
        QCOMPARE(pixmap.deviceIndependentSize(), QSizeF(CursorSize));
        QVERIFY(opaquePixels(pixmap) >= pixmap.width() * pixmap.height() / 10);
        QCOMPARE(cursor.hotSpot(), hotSpot);
        QVERIFY(QRect(QPoint(0, 0), CursorSize).contains(cursor.hotSpot()));

        // The hot spot sits on the drawn tip, not on empty space beside it.
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        const qreal ratio = pixmap.devicePixelRatio();
        // The hot spot is in logical units and the image in real pixels, so at a ratio of 2 the
        // point (3, 4) is looked up at (6, 8).
        const QPoint pixel = (QPointF(hotSpot) * ratio).toPoint();
        QVERIFY(qAlpha(image.pixel(pixel)) > 128);
    }
};

// Pixmaps and cursors need a GUI application, so the variant without one would not do.
QTEST_MAIN(TestIcons)
#include "tst_icons.moc"
