// SPDX-License-Identifier: GPL-3.0-or-later
#include "RuntimeRandom.h"

#include <QTest>

using obscurion::RuntimeRandom;

// Checks a 24-bit random number generator against fixed states: drawing, reseeding, mixing a
// number into the state and jumping ahead. Each draw moves the state one step and returns state /
// 2^24 as a float, so the exact states carry the proof and the floats follow from them. The tests
// make generators of their own, except the first, which reads the one shared by the whole process.
class TestRuntimeRandom : public QObject
{
    Q_OBJECT

private slots:
    // Test slots run in the order they are declared, so this one must stay on top: an earlier draw
    // from the shared generator would move it off 0x50000.
    void processGeneratorStartsFresh()
    {
        // Runs first: nothing in this process has drawn yet.
        RuntimeRandom &random = obscurion::processRandom();
        QCOMPARE(random.state(), 0x50000u);
        random.draw();
        QCOMPARE(random.state(), 0xB49EC3u);
    }

    void freshDraws()
    {
        RuntimeRandom random;
        const uint32_t states[] = {0xB49EC3, 0x888E7A, 0x945B55};
        const double values[] = {0.7055475, 0.5334240, 0.5795186};
        for (int i = 0; i < 3; ++i) {
            const float v = random.draw();
            QCOMPARE(random.state(), states[i]);
            // The expected values are rounded to seven decimals, so they are off by at most 5e-8:
            // 0xB49EC3 is 11837123, and 11837123 / 16777216 is about 0.7055475.
            QVERIFY(qAbs(v - values[i]) < 5e-8);
            QCOMPARE(double(v), random.state() / 16777216.0);
        }
    }

    void resetIgnoresEarlierState_data()
    {
        QTest::addColumn<uint32_t>("before");
        QTest::newRow("initial") << RuntimeRandom::InitialState;
        QTest::newRow("zero") << 0u;
        QTest::newRow("all ones") << 0xFFFFFFu;
    }

    void resetIgnoresEarlierState()
    {
        QFETCH(uint32_t, before);
        RuntimeRandom random(before);
        const float v = random.reset(-2);
        QCOMPARE(random.state(), 0xB69C83u);
        QVERIFY(qAbs(v - 0.7133257) < 5e-8);
        random.draw();
        QCOMPARE(random.state(), 0xA9953Au);
        random.draw();
        QCOMPARE(random.state(), 0xBC4715u);
    }

    void theResetNumberLeavesItsState()
    {
        RuntimeRandom random;
        random.reset(RuntimeRandom::ResetNumber);
        QCOMPARE(random.state(), 0x395886u);
    }

    void mix_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<uint32_t>("mixed");
        QTest::addColumn<uint32_t>("drawn");
        // The upper half of 1.0 is 0x3FF00000; its two 16-bit words XORed give 0x3FF0, which lands
        // above the low byte 0x83 left from the state 0xB69C83. For 1000.0 it is 0x408F4000, and
        // 0x408F ^ 0x4000 is 0x008F.
        QTest::newRow("1.0") << 1.0 << 0x3FF083u << 0x5D993Au;
        QTest::newRow("1000") << 1000.0 << 0x008F83u << 0x57BC3Au;
        // The expected draw comes from step() itself, so this row pins only the mixing.
        QTest::newRow("-1.0 keeps the sign") << -1.0 << 0xBFF083u << RuntimeRandom::step(0xBFF083u);
    }

    void mix()
    {
        QFETCH(double, value);
        QFETCH(uint32_t, mixed);
        QFETCH(uint32_t, drawn);
        RuntimeRandom random;
        random.reset(-2);
        random.mix(value);
        QCOMPARE(random.state(), mixed);
        random.draw();
        QCOMPARE(random.state(), drawn);
    }

    void mixSeesOnlyTheUpperHalfOfTheDouble()
    {
        RuntimeRandom a, b;
        a.mix(1.0);
        b.mix(1.0 + 1e-12); // differs only below the top 20 mantissa bits
        QCOMPARE(a.state(), b.state());
        RuntimeRandom c;
        c.mix(double(int32_t(1000)));
        RuntimeRandom d;
        d.mix(1000.0);
        QCOMPARE(c.state(), d.state());
    }

    void drawNeverReturnsOne()
    {
        RuntimeRandom random(RuntimeRandom::Mask);
        for (int i = 0; i < 1 << 16; ++i)
            QVERIFY(random.draw() < 1.0f);
        RuntimeRandom zero;
        zero.setState(0);
        // The state that steps to 0 gives exactly 0.0.
        for (uint32_t s = 0;; ++s) {
            // The search ends only because some state does step to 0.
            if (RuntimeRandom::step(s) == 0) {
                zero.setState(s);
                break;
            }
        }
        QCOMPARE(zero.draw(), 0.0f);
    }

    void advanceMatchesStepping_data()
    {
        QTest::addColumn<quint64>("steps");
        for (quint64 n : {0ull, 1ull, 2ull, 3ull, 1000ull, 65537ull, (1ull << 24) - 1, 1ull << 24,
                          (1ull << 24) + 5})
            QTest::newRow(qPrintable(QString::number(n))) << n;
    }

    void advanceMatchesStepping()
    {
        QFETCH(quint64, steps);
        uint32_t s = 0x123456;
        // Stepping one by one is the reference for the jump; the rows around 2^24, the number of
        // 24-bit states, cover step counts that pass the whole range.
        for (quint64 i = 0; i < steps; ++i)
            s = RuntimeRandom::step(s);
        QCOMPARE(RuntimeRandom::advance(0x123456, steps), s);
    }
};

QTEST_APPLESS_MAIN(TestRuntimeRandom)
#include "tst_runtimerandom.moc"
