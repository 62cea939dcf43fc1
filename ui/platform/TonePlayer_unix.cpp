// SPDX-License-Identifier: GPL-3.0-or-later
// The tone on Linux: a sine played through the default audio output.
#include "Tone.h"

#include "RunOnThread.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace obscurion {

namespace {
// How long the output may hold sound that it has taken but not played yet; the call waits
// that much past the tone's own length.
constexpr int LongestOutputDelayMilliseconds = 250;

// The tone and the silence after it, made as the output reads them, in its format with the
// same sample on every channel.
class ToneSource final : public QIODevice
{
public:
    ToneSource(const ToneShape &shape, int64_t silentFrames, const QAudioFormat &format)
        : m_shape(shape), m_frames(shape.sampleCount() + silentFrames), m_format(format),
          m_channels(std::max(1, format.channelCount())), m_bytes(format.bytesPerSample())
    {}
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override
    {
        return (m_frames - m_next) * frameBytes() + QIODevice::bytesAvailable();
    }
    bool atEnd() const override { return m_next >= m_frames; }

protected:
    qint64 readData(char *out, qint64 maxSize) override
    {
        const int64_t frames = std::min<int64_t>(maxSize / frameBytes(), m_frames - m_next);
        for (int64_t f = 0; f < frames; ++f, ++m_next) {
            const float sample = m_shape.sample(m_next);
            for (int c = 0; c < m_channels; ++c, out += m_bytes)
                write(out, sample);
        }
        return frames * frameBytes();
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    qint64 frameBytes() const { return qint64(m_channels) * m_bytes; }

    void write(char *out, float sample) const
    {
        switch (m_format.sampleFormat()) {
        case QAudioFormat::UInt8: {
            const auto v = static_cast<uint8_t>(std::lround(127.5f + sample * 127.0f));
            std::memcpy(out, &v, sizeof v);
            break;
        }
        case QAudioFormat::Int16: {
            const auto v = static_cast<int16_t>(std::lround(sample * 32767.0f));
            std::memcpy(out, &v, sizeof v);
            break;
        }
        case QAudioFormat::Int32: {
            const auto v = static_cast<int32_t>(std::lround(double(sample) * 2147483647.0));
            std::memcpy(out, &v, sizeof v);
            break;
        }
        default:
            std::memcpy(out, &sample, sizeof sample);
            break;
        }
    }

    ToneShape m_shape;
    int64_t m_frames;
    int64_t m_next = 0;
    QAudioFormat m_format;
    int m_channels;
    int m_bytes;
};

// Mono 16-bit at the output's own rate where it takes that; else its preferred format.
QAudioFormat formatFor(const QAudioDevice &device)
{
    QAudioFormat format = device.preferredFormat();
    QAudioFormat mono = format;
    mono.setChannelCount(1);
    mono.setSampleFormat(QAudioFormat::Int16);
    if (device.isFormatSupported(mono))
        return mono;
    if (format.sampleFormat() == QAudioFormat::Unknown)
        format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

// Runs in a thread of its own, so the caller blocks as on a speaker tone and no window
// event runs in between.
void play(const QAudioDevice &device, const QAudioFormat &format, int hertz, int milliseconds)
{
    QAudioSink sink(device, format);
    // Silence after the tone keeps the output busy until it has played the tone's end.
    ToneSource source(ToneShape(hertz, milliseconds, format.sampleRate()),
                      int64_t(format.sampleRate()) * (LongestOutputDelayMilliseconds + 100) / 1000,
                      format);
    source.open(QIODevice::ReadOnly);

    QEventLoop loop;
    QObject::connect(&sink, &QAudioSink::stateChanged, &loop, [&](QAudio::State state) {
        if (state == QAudio::StoppedState)
            loop.quit();
    });
    QTimer ended;
    ended.setSingleShot(true);
    ended.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ended, &QTimer::timeout, &loop, &QEventLoop::quit);

    sink.start(&source);
    if (sink.error() != QAudio::NoError || sink.state() == QAudio::StoppedState)
        return;
    const int delay = std::clamp(int(format.durationForBytes(sink.bufferSize()) / 1000), 0,
                                 LongestOutputDelayMilliseconds);
    ended.start(int(std::min<int64_t>(int64_t(milliseconds) + delay, INT_MAX)));
    loop.exec();
    sink.stop();
}
// The audio back end is made on its first use and lives in the thread that made it, so the
// device is always looked up in the application's thread (the end of a job plays its tone
// from a worker while the window thread goes on handling events).
QAudioDevice defaultOutput()
{
    QAudioDevice device;
    const auto lookUp = [&] { device = QMediaDevices::defaultAudioOutput(); };
    QCoreApplication *application = QCoreApplication::instance();
    if (application && QThread::currentThread() != application->thread())
        QMetaObject::invokeMethod(application, lookUp, Qt::BlockingQueuedConnection);
    else
        lookUp();
    return device;
}
} // namespace

void playTone(int hertz, int milliseconds)
{
    if (!toneAudible(hertz, milliseconds))
        return;
    const QAudioDevice device = defaultOutput();
    if (device.isNull())
        return;
    const QAudioFormat format = formatFor(device);
    if (!format.isValid())
        return;
    // The sink needs an event loop of its own, so the tone plays on a thread made for it.
    (void)runOnThread([&] { play(device, format, hertz, milliseconds); });
}

} // namespace obscurion
