// SPDX-License-Identifier: GPL-3.0-or-later
// The tone's samples, checked without a sound card.
#include "platform/Tone.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace obscurion;

namespace {

int signChanges(const std::vector<float> &samples)
{
    int changes = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        if ((samples[i - 1] < 0) != (samples[i] < 0))
            ++changes;
    return changes;
}

float peak(const std::vector<float> &samples, size_t from, size_t to)
{
    float largest = 0;
    for (size_t i = from; i < to; ++i)
        largest = std::max(largest, std::abs(samples[i]));
    return largest;
}

} // namespace

class TestTone : public QObject
{
    Q_OBJECT

private slots:
    void toneHasItsFrequencyAndLength_data();
    void toneHasItsFrequencyAndLength();
    void toneFadesInAndOut();
    void toneOutsideTheRangeIsSilent_data();
    void toneOutsideTheRangeIsSilent();
    void longToneKeepsItsPitch();
    void playingWithoutAnOutputReturnsAtOnce();
};

void TestTone::toneHasItsFrequencyAndLength_data()
{
    QTest::addColumn<int>("hertz");
    QTest::addColumn<int>("milliseconds");
    QTest::addColumn<int>("rate");
    QTest::newRow("1000 Hz, 1 s, 48 kHz") << 1000 << 1000 << 48000;
    QTest::newRow("440 Hz, 250 ms, 44.1 kHz") << 440 << 250 << 44100;
    QTest::newRow("lowest, 2 s") << 37 << 2000 << 48000;
    QTest::newRow("high, 100 ms") << 15000 << 100 << 48000;
    QTest::newRow("short, 7 ms") << 2000 << 7 << 8000;
}

void TestTone::toneHasItsFrequencyAndLength()
{
    QFETCH(int, hertz);
    QFETCH(int, milliseconds);
    QFETCH(int, rate);
    const std::vector<float> samples = toneSamples(hertz, milliseconds, rate);
    QCOMPARE(qint64(samples.size()), qint64(milliseconds) * rate / 1000);
    // Two zero crossings a cycle.
    const double expected = 2.0 * hertz * milliseconds / 1000.0;
    QVERIFY2(
        std::abs(signChanges(samples) - expected) <= 2,
        qPrintable(
            QStringLiteral("%1 crossings, %2 expected").arg(signChanges(samples)).arg(expected)));
    QVERIFY(peak(samples, 0, samples.size()) <= 1.0f);
    QVERIFY(peak(samples, 0, samples.size()) > 0.1f);
}

void TestTone::toneFadesInAndOut()
{
    const int rate = 48000;
    const std::vector<float> samples = toneSamples(1000, 500, rate);
    const size_t millisecond = rate / 1000;
    const float full =
        peak(samples, samples.size() / 2 - 5 * millisecond, samples.size() / 2 + 5 * millisecond);
    // No jump at either end: the tone starts and stops at zero and is still soft one
    // millisecond in, then reaches its full strength after the fade.
    QCOMPARE(samples.front(), 0.0f);
    QVERIFY(std::abs(samples.back()) < 1e-3f);
    QVERIFY(peak(samples, 0, millisecond) < 0.15f * full);
    QVERIFY(peak(samples, samples.size() - millisecond, samples.size()) < 0.15f * full);
    QVERIFY(peak(samples, 6 * millisecond, 8 * millisecond) > 0.95f * full);
    // Neighbouring samples never differ more than the sine's own steepest step.
    const float steepest = float(full * 2 * M_PI * 1000 / rate) * 1.01f;
    for (size_t i = 1; i < samples.size(); ++i)
        QVERIFY(std::abs(samples[i] - samples[i - 1]) <= steepest);
}

void TestTone::toneOutsideTheRangeIsSilent_data()
{
    QTest::addColumn<int>("hertz");
    QTest::addColumn<int>("milliseconds");
    QTest::addColumn<int>("rate");
    QTest::addColumn<qint64>("length"); // samples
    QTest::newRow("36 Hz") << 36 << 1000 << 48000 << qint64(0);
    QTest::newRow("32768 Hz") << 32768 << 1000 << 48000 << qint64(0);
    QTest::newRow("0 Hz") << 0 << 1000 << 48000 << qint64(0);
    QTest::newRow("negative frequency") << -1000 << 1000 << 48000 << qint64(0);
    QTest::newRow("0 ms") << 1000 << 0 << 48000 << qint64(0);
    QTest::newRow("negative length") << 1000 << -5 << 48000 << qint64(0);
    // In range, but above what the sample rate carries: silence, not a folded pitch.
    QTest::newRow("32767 Hz at 48 kHz") << 32767 << 100 << 48000 << qint64(4800);
}

void TestTone::toneOutsideTheRangeIsSilent()
{
    QFETCH(int, hertz);
    QFETCH(int, milliseconds);
    QFETCH(int, rate);
    QFETCH(qint64, length);
    const std::vector<float> samples = toneSamples(hertz, milliseconds, rate);
    QCOMPARE(qint64(samples.size()), length);
    QCOMPARE(peak(samples, 0, samples.size()), 0.0f);
    QCOMPARE(toneAudible(hertz, milliseconds), length > 0);
}

void TestTone::longToneKeepsItsPitch()
{
    // The longest tone there can be, sampled near its end: still a 1000 Hz sine.
    const int rate = 48000;
    const ToneShape shape(1000, 2147483647, rate);
    QCOMPARE(shape.sampleCount(), qint64(2147483647) * rate / 1000);
    std::vector<float> window;
    for (int64_t i = shape.sampleCount() / 2; i < shape.sampleCount() / 2 + rate / 10; ++i)
        window.push_back(shape.sample(i));
    QVERIFY(std::abs(signChanges(window) - 200) <= 2);
}

void TestTone::playingWithoutAnOutputReturnsAtOnce()
{
    // No sound server to reach: no tone, and no wait for one.
    qputenv("PULSE_SERVER", "unix:/nonexistent/obscurion-test");
    QElapsedTimer clock;
    clock.start();
    playTone(20, 3000);
    playTone(1000, -1);
    playTone(1000, 5000);
    QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
}

QTEST_GUILESS_MAIN(TestTone)
#include "tst_tone.moc"
