// SPDX-License-Identifier: GPL-3.0-or-later

// The self-decryptor carries its own copy of the password table, the strengthening and the
// keystream in C. A host build of that copy must agree with the engine in every byte, or
// archives would not open.

#include "BuildSelfDecryptor.h"
#include "Keystream.h"
#include "PasStrength.h"
#include "PasswordCodes.h"
#include "StubCipher.h"

#include <QTest>

#include <optional>
#include <vector>

using namespace obscurion;

// The archive builder cuts a password to what the self-decryptor reads.
static_assert(StubPasswordLimit == MaxArchivePasswordLength);

namespace {

// The stub's codes for a text, or nothing where it refuses the text.
std::optional<QByteArray> stubCodes(const QString &text)
{
    // One byte for each UTF-16 unit, the most the stub can need, since it writes at most one code
    // per unit.
    QByteArray codes(text.size(), '\0');
    const size_t n =
        stubPasswordCodes(reinterpret_cast<const uint16_t *>(text.utf16()), size_t(text.size()),
                          reinterpret_cast<uint8_t *>(codes.data()));
    // The refusal value is not a length, so it must be caught before the buffer is cut to the
    // number of codes written.
    if (n == StubPasswordRefused)
        return std::nullopt;
    codes.resize(qsizetype(n));
    return codes;
}

// The engine's codes where every character has one; nothing where one has none.
std::optional<QByteArray> engineCodes(const QString &text)
{
    // The engine's function does not report a character without a code, so the codes are turned
    // back into text. Whatever was replaced or dropped makes that text differ, while a genuine
    // question mark survives the round trip.
    const QByteArray codes = passwordCodes(text);
    if (textFromCodes(codes) != text)
        return std::nullopt;
    return codes;
}

QByteArray stubKey(const QByteArray &codes)
{
    // The key's length follows from the number of codes, and the stub writes into this buffer
    // without allocating, so it has to have its full size beforehand.
    QByteArray key(codes.size() * StubKeyBytesPerCharacter, '\0');
    stubStrengthen(reinterpret_cast<const uint8_t *>(codes.constData()), size_t(codes.size()),
                   reinterpret_cast<uint8_t *>(key.data()));
    return key;
}

// All 256 byte values in descending order, zero included, so code that stops at a zero byte would
// give a different result.
QByteArray allCodes()
{
    QByteArray codes;
    // The counter is an int because an unsigned one could never drop below 0 and end the loop.
    for (int c = 255; c >= 0; --c)
        codes.append(char(c));
    return codes;
}

} // namespace

class TestStubCipher : public QObject
{
    Q_OBJECT

private slots:
    void everyCodeUnitMapsAsTheEngineMapsIt()
    {
        int mapped = 0;
        // Wider than 16 bits, as a 16-bit counter would wrap from 0xFFFF to 0 and never finish.
        // Surrogates are tried too, each as a text of its own.
        for (uint32_t u = 0; u <= 0xFFFF; ++u) {
            const QString text{QChar(char16_t(u))};
            const std::optional<QByteArray> engine = engineCodes(text);
            QCOMPARE(stubCodes(text), engine);
            // The lookup of a single character signals refusal with -1. The code goes through
            // uint8_t first, because a plain char may be signed and would turn 0xE9 into -23
            // instead of 233.
            QCOMPARE(stubCharacterCode(uint16_t(u)), engine ? int(uint8_t(engine->at(0))) : -1);
            mapped += engine ? 1 : 0;
        }
        // Every mapped unit survives the round trip through its one code, so no two share a code,
        // and 256 of them use up all the byte values.
        QCOMPARE(mapped, 256);
    }

    void textsMapOrAreRefusedAsTheEngineSays_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QStringLiteral("Lanterns");
        QTest::newRow("Windows-1252 high half") << QStringLiteral("€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ");
        QTest::newRow("unassigned codes") << QString::fromUtf16(u"\u0081\u008D\u008F\u0090\u009D");
        QTest::newRow("Latin-1") << QStringLiteral("ÄÖÜßéñ ÿ");
        QTest::newRow("question mark") << QStringLiteral("?a?");
        QTest::newRow("outside the table") << QStringLiteral("Ωж中");
        // A single character without a code must refuse the whole text, not just leave that
        // character out.
        QTest::newRow("one letter outside") << QStringLiteral("Lanterns\u0416");
        QTest::newRow("surrogate pair") << QString::fromUtf16(u"a\U0001F600b");
        // The literal is split because the b after \xD800 is itself a hexadecimal digit and would
        // be read as part of the escape.
        QTest::newRow("lone surrogates") << QString::fromUtf16(u"a\xD800"
                                                               u"b\xDC00") +
                                                QChar(char16_t(0xD83D));
    }

    void textsMapOrAreRefusedAsTheEngineSays()
    {
        QFETCH(QString, text);
        // Two empty optionals are equal, so this also holds where both sides refuse the text.
        QCOMPARE(stubCodes(text), engineCodes(text));
    }

    void keysMatchTheEngine_data()
    {
        QTest::addColumn<QByteArray>("codes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one character") << QByteArray("a");
        QTest::newRow("Lanterns") << QByteArray("Lanterns");
        QTest::newRow("every code") << allCodes();
        // The longest password an archive accepts; the next row goes well beyond it.
        QTest::newRow("254 characters") << QByteArray(254, char(0xE9));
        QTest::newRow("4096 characters") << QByteArray(4096, 'z');
    }

    void keysMatchTheEngine()
    {
        QFETCH(QByteArray, codes);
        RuntimeRandom random;
        // Compared as hexadecimal text, so that a failure prints readable keys.
        QCOMPARE(stubKey(codes).toHex(), PasStrength(codes, {}, random).toHex());
    }

    void seedStatesMatchTheEngine_data()
    {
        QTest::addColumn<QByteArray>("codes");
        QTest::addColumn<qint64>("length");
        // 2147483647 is the largest signed 32-bit value and 2147483648 no longer fits. The low 32
        // bits of 5 << 32 are all zero, so a length cut to 32 bits would look like an empty file.
        for (qint64 length :
             {qint64(0), qint64(1), qint64(255), qint64(256), qint64(2097152), qint64(268435456),
              qint64(2147483647), qint64(2147483648), qint64(5) << 32}) {
            QTest::addRow("Lanterns, %lld", length) << QByteArray("Lanterns") << length;
            QTest::addRow("every code, %lld", length) << allCodes() << length;
        }
    }

    void seedStatesMatchTheEngine()
    {
        QFETCH(QByteArray, codes);
        QFETCH(qint64, length);
        const QByteArray key = stubKey(codes);
        // Both sides get the same key, made by the stub, so a difference here lies in the seeding;
        // the keys themselves are compared in keysMatchTheEngine.
        QCOMPARE(stubSeedState(reinterpret_cast<const uint8_t *>(key.constData()),
                               size_t(key.size()), length),
                 Keystream::seedStateFor(key, length));
    }

    void keystreamsMatchTheEngine_data()
    {
        QTest::addColumn<QByteArray>("codes");
        QTest::addColumn<qint64>("length");
        QTest::newRow("one byte") << QByteArray("Lanterns") << qint64(1);
        QTest::newRow("odd length") << QByteArray("p") << qint64(100003);
        QTest::newRow("long key") << allCodes() << qint64(65536);
        // Past the period the table is the period's length and repeats.
        QTest::newRow("longer than the period")
            << QByteArray("Lanterns") << qint64(StubKeystreamPeriod) + 12345;
    }

    void keystreamsMatchTheEngine()
    {
        QFETCH(QByteArray, codes);
        QFETCH(qint64, length);
        const QByteArray key = stubKey(codes);
        const auto *keyBytes = reinterpret_cast<const uint8_t *>(key.constData());
        // Never more than one period, since the stub keeps only that much and starts over from the
        // beginning.
        const size_t tableSize = size_t(std::min<qint64>(length, StubKeystreamPeriod));
        std::vector<uint8_t> table(tableSize);
        // The seed depends on the full length, not on the size of the table; for a file longer
        // than the period the two differ.
        stubFillKeystream(stubSeedState(keyBytes, size_t(key.size()), length), keyBytes,
                          size_t(key.size()), table.data(), tableSize);

        const Keystream engine(key, length);
        // Applying the keystream to zeros leaves the keystream itself, which can then be compared
        // with the table.
        std::vector<uint8_t> expected(tableSize, 0);
        engine.apply(0, expected);
        QVERIFY(table == expected);

        if (length > qint64(tableSize)) {
            // What lies beyond the table, 12345 bytes in the longest row. It must not exceed the
            // table, because the comparison below reads that many bytes from the table's start.
            const size_t tail = size_t(length - qint64(tableSize));
            std::vector<uint8_t> wrapped(tail, 0);
            engine.apply(qint64(tableSize), wrapped);
            QVERIFY(std::equal(wrapped.begin(), wrapped.end(), table.begin()));
        }
    }

    void xorCoversEveryByte()
    {
        // Lengths on both sides of 8 exercise code that works on eight bytes at a time; 67 leaves
        // three bytes after eight such groups. For 0 the pointers may be null.
        for (size_t n : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(67)}) {
            std::vector<uint8_t> data(n), key(n);
            for (size_t i = 0; i < n; ++i) {
                // The values wrap at 256, so 7 * 37 = 259 is stored as 3.
                data[i] = uint8_t(i * 37);
                key[i] = uint8_t(i * 11 + 5);
            }
            // Copied before either call, as both functions overwrite their first argument.
            std::vector<uint8_t> expected = data;
            xorInto(expected.data(), key.data(), n);
            stubXor(data.data(), key.data(), n);
            QVERIFY(data == expected);
        }
    }
};

QTEST_GUILESS_MAIN(TestStubCipher)
#include "tst_stubcipher.moc"
