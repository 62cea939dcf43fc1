// SPDX-License-Identifier: GPL-3.0-or-later
#include "NativeName.h"

#include <QRandomGenerator>
#include <QTest>

using namespace obscurion;

// Checks that the bytes of a native file name survive the way into a QString and back. Valid UTF-8
// decodes as usual, while a byte outside any valid sequence becomes the lone surrogate 0xDC00 plus
// that byte, as 0xE9 becomes 0xDCE9, and encoding reverses this. The table gives exact texts for
// both directions; the round trips need only the bytes.
class TestNativeName : public QObject
{
    Q_OBJECT

private slots:
    void decoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        QTest::newRow("ascii") << QByteArray("notes.txt") << QStringLiteral("notes.txt");
        QTest::newRow("utf-8") << QByteArray("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x92")
                               << QStringLiteral(u"caf\u00e9 \u20ac \U0001F512");
        QTest::newRow("latin-1 byte") << QByteArray("v\xe9.txt") << QStringLiteral(u"v\xdce9.txt");
        // A real U+FFFD in the name stays as it is, so it cannot be confused with a byte that
        // failed to decode.
        QTest::newRow("the replacement character is itself")
            << QByteArray("v\xef\xbf\xbd.txt") << QStringLiteral(u"v\ufffd.txt");
        QTest::newRow("cut sequence") << QByteArray("a\xc3") << QStringLiteral(u"a\xdcc3");
        // The "z" breaks off a three-byte sequence: both bytes before it are kept singly, and "z"
        // is still read as itself.
        QTest::newRow("lead byte before ascii")
            << QByteArray("\xe2\x82z") << QStringLiteral(u"\xdce2\xdc82z");
        QTest::newRow("overlong") << QByteArray("\xc0\xaf") << QStringLiteral(u"\xdcc0\xdcaf");
        QTest::newRow("encoded surrogate")
            << QByteArray("\xed\xa0\x80") << QStringLiteral(u"\xdced\xdca0\xdc80");
        QTest::newRow("above U+10FFFF")
            << QByteArray("\xf4\x90\x80\x80") << QStringLiteral(u"\xdcf4\xdc90\xdc80\xdc80");
        QTest::newRow("stray continuation") << QByteArray("\x80") << QStringLiteral(u"\xdc80");
        QTest::newRow("0xFF") << QByteArray("\xff") << QStringLiteral(u"\xdcff");
    }

    void decoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QCOMPARE(decodeNativeName(bytes), name);
        QCOMPARE(encodeNativeName(name), bytes);
    }

    void everyShortByteStringSurvives()
    {
        for (int a = 0; a < 256; ++a) {
            for (int b = 0; b < 256; ++b) {
                const QByteArray bytes{char(a), char(b)};
                QCOMPARE(encodeNativeName(decodeNativeName(bytes)), bytes);
            }
        }
        // The fixed seed makes a failure repeatable.
        QRandomGenerator random(7);
        for (int i = 0; i < 200000; ++i) {
            QByteArray bytes(1 + int(random.bounded(6)), Qt::Uninitialized);
            // The first part gives 0x80 to 0xFF, and the exclusive or clears the top bit about
            // half the time, so ASCII and broken sequences mix.
            for (char &c : bytes)
                c = char(0x80 | random.bounded(0x80)) ^ char(random.bounded(2) ? 0x80 : 0);
            QCOMPARE(encodeNativeName(decodeNativeName(bytes)), bytes);
        }
    }

    void validUtf8DecodesAsUtf8()
    {
        // These characters lie at the edges of the UTF-8 lengths and on both sides of the
        // surrogate range.
        const QString text = QStringLiteral(u"\u0000a\u00e9\u07ff\u0800\ud7ff\ue000\uffff"
                                            u"\U00010000\U0010FFFF");
        QCOMPARE(decodeNativeName(text.toUtf8()), text);
        QCOMPARE(encodeNativeName(text), text.toUtf8());
    }

    void otherLoneSurrogatesBecomeTheReplacementCharacter()
    {
        // Bytes use only 0xDC80 to 0xDCFF. 0xD800 and 0xDC7F lie outside, stand for no byte and so
        // do not survive a round trip.
        QCOMPARE(encodeNativeName(QStringLiteral(u"a\xd800z\xdc7f")),
                 QByteArray("a\xef\xbf\xbdz\xef\xbf\xbd"));
    }
};

QTEST_APPLESS_MAIN(TestNativeName)
#include "tst_nativename.moc"
