// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasStrength.h"
#include "PasswordCodes.h"

#include <QTest>

using namespace obscurion;

// Checks the key that PasStrength makes from the bytes of a password, and the progress texts it
// hands to a callback. Frozen pairs of password and key pin the exact output. The remaining tests
// show that the key does not depend on the earlier state of the generator passed in, what an empty
// password leaves behind, and how percentages are rounded.
class TestPasStrength : public QObject
{
    Q_OBJECT

private slots:
    void frozenKeys_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("Lanterns")
            << QByteArray("Lanterns")
            << QByteArray::fromHex(
                   "3e9747f6dacccc3bcde4ece012c29176fe32e3d61872bcc32af05ccb98565f6e"
                   "f1c4eb83c45c2ed6b5040816cf6704ef1c3d8d7373cd5fbe92b03bda6cd7dfe0"
                   "c4cf3560fb44cb0327c5836f64c68b6b");
        QTest::newRow("one character")
            << QByteArray("a") << QByteArray::fromHex("f595e06fa3d585933944");
        // The zero byte sits inside the password, so the length must come from the QByteArray and
        // not from a terminator.
        QTest::newRow("codes 255, 0 and 128")
            << QByteArray::fromHex("ff00802070617373")
            << QByteArray::fromHex(
                   "db3be57646c42e2f9f6b625a1083197920482c56846826a238c2f5ddcf6de575"
                   "07fcd032a1008ed170cfb3efaf847a2a9747fc8231cfa6056a24e9ab65aa337f"
                   "155b1fff0a54e8c68b932468e6ffaf9e");
    }

    void frozenKeys()
    {
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, key);
        RuntimeRandom random;
        QCOMPARE(PasStrength(password, {}, random).toHex(), key.toHex());
    }

    void keyIsTenBytesPerCharacterWhateverWasDrawnBefore()
    {
        const QByteArray password = passwordCodes(QStringLiteral("correct horse"));
        RuntimeRandom fresh;
        const QByteArray expected = PasStrength(password, {}, fresh);
        QCOMPARE(expected.size(), password.size() * 10);
        // A generator with another starting state and 77 draws behind it must still give the same
        // key, so PasStrength has to set the state itself before drawing.
        RuntimeRandom used(0x123456);
        for (int i = 0; i < 77; ++i)
            used.draw();
        QCOMPARE(PasStrength(password, {}, used), expected);
        // The process's generator gives the same key.
        QCOMPARE(PasStrength(password), expected);
    }

    void emptyPassword()
    {
        RuntimeRandom random(0xABCDEF);
        QStringList texts;
        QVERIFY(PasStrength(
                    {}, [&](const QString &t) { texts << t; }, random)
                    .isEmpty());
        QVERIFY(texts.isEmpty());
        // Without characters there is no key and no text, yet the generator is still reset and
        // mixed with the starting factor. A caller's generator is therefore changed even by an
        // empty password.
        RuntimeRandom expected;
        expected.reset(RuntimeRandom::ResetNumber);
        expected.mix(StrengthStartingFactor);
        QCOMPARE(random.state(), expected.state());
    }

    void positionCounts()
    {
        RuntimeRandom a, b;
        QVERIFY(PasStrength("xy", {}, a) != PasStrength("yx", {}, b));
        // The first ten bytes for "aa" differ from the whole key for "a", so a longer password
        // does not simply extend the key of a shorter one.
        QVERIFY(PasStrength("aa", {}, a).left(10) != PasStrength("a", {}, b));
    }

    void percentages_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QStringList>("texts");
        auto texts = [](std::initializer_list<int> ps) {
            QStringList l;
            for (int p : ps)
                l << QStringLiteral("PasStrength %1% done...").arg(p);
            return l;
        };
        // One text per character. 1/8 is 12.5% and rounds to 12, 3/8 is 37.5% and rounds to 38:
        // halves go to the even number.
        QTest::newRow("eight, halves to even") << 8 << texts({12, 25, 38, 50, 62, 75, 88, 100});
        QTest::newRow("three") << 3 << texts({33, 67, 100});
        QTest::newRow("one") << 1 << texts({100});
    }

    void percentages()
    {
        QFETCH(int, length);
        QFETCH(QStringList, texts);
        QStringList shown;
        RuntimeRandom random;
        (void)PasStrength(
            QByteArray(length, 'p'), [&](const QString &t) { shown << t; }, random);
        QCOMPARE(shown, texts);
    }
};

QTEST_APPLESS_MAIN(TestPasStrength)
#include "tst_passtrength.moc"
