// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasswordCodes.h"

#include <QTest>

using namespace obscurion;

// Checks the mapping between text and one-byte Windows-1252 password codes. passwordCodes takes
// any text and puts '?' where a character has no code, while typedPasswordCodes refuses such text
// with an error. textFromCodes goes the other way and is used to build a text that holds every
// code.
class TestPasswordCodes : public QObject
{
    Q_OBJECT

private slots:
    void characters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("codes");
        QTest::newRow("ascii") << QStringLiteral("Lanterns 1!") << QByteArray("Lanterns 1!");
        QTest::newRow("latin-1 range")
            << QStringLiteral(u"\u00E9\u00FF\u00A0") << QByteArray("\xE9\xFF\xA0");
        QTest::newRow("windows-1252 high")
            << QStringLiteral(u"\u20AC\u2122\u0178") << QByteArray("\x80\x99\x9F");
        // Windows-1252 assigns no printable character to these five codes. They map to the control
        // characters of the same number, so that all 256 codes can be reached.
        QTest::newRow("unassigned codes") << QStringLiteral(u"\u0081\u008D\u008F\u0090\u009D")
                                          << QByteArray("\x81\x8D\x8F\x90\x9D");
        // U+0080 has no code although it is below 256, because code 0x80 belongs to the euro sign.
        QTest::newRow("outside the table")
            << QStringLiteral(u"\u0100\u4E2D\u0080") << QByteArray("???");
        // The character takes two UTF-16 units but must give one '?', not two.
        QTest::newRow("astral character is one '?'") << QString::fromUtf8("a\xF0\x9F\x94\x92"
                                                                          "b")
                                                     << QByteArray("a?b");
    }

    void characters()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, codes);
        QCOMPARE(passwordCodes(text), codes);
    }

    void typedPasswords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("refused");
        QTest::newRow("ascii") << QStringLiteral("Lanterns 1!") << false;
        QTest::newRow("every code") << textFromCodes([] {
            QByteArray all(256, Qt::Uninitialized);
            for (int c = 0; c < 256; ++c)
                all[c] = char(c);
            return all;
        }()) << false;
        // Only characters without a code are refused; an empty text has none and passes.
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("cyrillic") << QStringLiteral(u"\u043f\u0430\u0440\u043e\u043b\u044c")
                                  << true;
        QTest::newRow("one in many") << QStringLiteral(u"Lanterns\u0100") << true;
        QTest::newRow("astral") << QString::fromUtf8("a\xF0\x9F\x94\x92") << true;
        QTest::newRow("lone surrogate") << QStringLiteral(u"a\xdce9") << true;
        QTest::newRow("replacement character") << QStringLiteral(u"\ufffd") << true;
    }

    void typedPasswords()
    {
        QFETCH(QString, text);
        QFETCH(bool, refused);
        const Result<QByteArray> codes = typedPasswordCodes(text);
        QCOMPARE(!codes.ok(), refused);
        if (!refused) {
            // Accepted text must give the same bytes as passwordCodes, or one password would lead
            // to two different keys.
            QCOMPARE(codes.value(), passwordCodes(text));
            return;
        }
        QCOMPARE(codes.error().number, ErrorNumber::InvalidArgument);
        QVERIFY(codes.error().description.contains(QStringLiteral("Windows-1252")));
    }

    void everyCodeHasExactlyOneCharacter()
    {
        QByteArray all(256, Qt::Uninitialized);
        for (int c = 0; c < 256; ++c)
            all[c] = char(c);
        const QString text = textFromCodes(all);
        QCOMPARE(text.size(), 256);
        QCOMPARE(passwordCodes(text), all);
        // 256 different characters for 256 codes: no two codes share one, so the way back is
        // unambiguous.
        QCOMPARE(QSet<QChar>(text.begin(), text.end()).size(), 256);
    }
};

QTEST_APPLESS_MAIN(TestPasswordCodes)
#include "tst_passwordcodes.moc"
