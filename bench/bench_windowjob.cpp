// SPDX-License-Identifier: GPL-3.0-or-later
// Runs one job from the main window, offscreen, with scripted answers and a recording
// platform, on the real clock, and prints on one line how long the job took, the longest
// time the window thread went without handling an event (with --watch; "-" otherwise) and
// the peak memory above the size before the click:
//   bench_windowjob encrypt|sfx|checksum|shred FILE [--watch] [--stop-after MS]
//   -> seconds 0.5123 gap_ms 12.4 peak_above_idle_mib 3.1 idle_mib 58.2
// With --stop-after, STOP is clicked and confirmed that many milliseconds into the job.
// Watching wakes the window thread every 2 ms, so timed runs go without it.
#include "FakeByteTotal.h"
#include "FakePlatform.h"
#include "MainWindow.h"
#include "MainWindowJobs.h"
#include "MainWindowState.h"
#include "ScriptedPrompter.h"
#include "Transparency.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <cstdio>

using namespace obscurion;

namespace {

/// A field of /proc/self/status in kibibytes ("VmRSS", "VmHWM"); -1 where there is none.
double statusKib(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble();
    }
    return -1;
}

/// Starts the peak resident size afresh from the current one.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

int usage()
{
    std::fprintf(stderr, "usage: bench_windowjob encrypt|sfx|checksum|shred FILE [--watch] "
                         "[--stop-after MS]\n");
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    // Never the real desktop.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    paintOnOneThread(); // as the program does
    QStringList args = QApplication::arguments().mid(1);
    const bool watch = args.removeAll(QStringLiteral("--watch")) > 0;
    int stopAfter = -1;
    if (const qsizetype at = args.indexOf(QStringLiteral("--stop-after")); at >= 0) {
        bool number = false;
        stopAfter = args.value(at + 1).toInt(&number);
        if (!number || stopAfter < 0)
            return usage();
        args.remove(at, 2);
    }
    if (args.size() != 2)
        return usage();
    const QString mode = args[0];
    const QString path = args[1];
    if (!QStringList{"encrypt", "sfx", "checksum", "shred"}.contains(mode))
        return usage();
    if (!QFile::exists(path)) {
        std::fprintf(stderr, "bench_windowjob: %s: no such file\n", qPrintable(path));
        return 2;
    }

    FakePlatform platform;
    ScriptedPrompter prompter;
    MainWindowState state;
    testing::CountingTotal byteTotal;
    MainWindow window(prompter);
    TransparencyControl transparency(window, state, prompter, platform);
    MainWindowJobs jobs(window, state, prompter, platform, transparency, byteTotal);

    window.fileList()->addItem(path);
    window.passwordField()->setText(QStringLiteral("Lanterns"));
    (mode == QLatin1String("sfx") ? window.selfDecryptOption() : window.encryptOption())
        ->setChecked(true);
    QAbstractButton *command = mode == QLatin1String("shred")      ? window.shredButton()
                               : mode == QLatin1String("checksum") ? window.checksumButton()
                                                                   : window.encryptButton();
    if (mode == QLatin1String("shred") || stopAfter >= 0)
        prompter.answer(PromptAnswer::Yes); // the shred confirmation, or the STOP question
    window.show();

    // The window thread handles a timer every 2 ms when it is free; the longest interval
    // between two of them is the longest the window waited.
    QElapsedTimer clock;
    qint64 lastEvent = 0;
    qint64 longestGap = 0;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(2);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longestGap = std::max(longestGap, now - lastEvent);
        lastEvent = now;
    });

    qint64 ended = -1;
    double idleKib = 0;
    QObject::connect(&jobs.runner(), &JobRunner::stateChanged, [&](JobState now) {
        if (now != JobState::Idle || ended >= 0)
            return;
        ended = clock.nsecsElapsed();
        longestGap = std::max(longestGap, ended - lastEvent);
        beat.stop();
        QTimer::singleShot(0, &app, &QApplication::quit);
    });
    QTimer::singleShot(100, [&] {
        idleKib = statusKib("VmRSS");
        resetPeak();
        clock.start();
        if (watch)
            beat.start();
        if (stopAfter >= 0)
            QTimer::singleShot(stopAfter, window.stopButton(), &QPushButton::click);
        command->click();
    });
    app.exec();

    for (const ScriptedPrompter::Shown &box : prompter.shown) {
        if (box.icon == PromptIcon::Error || box.icon == PromptIcon::Warning) {
            std::fprintf(stderr, "bench_windowjob: %s: %s\n", qPrintable(box.title),
                         qPrintable(box.text));
            return 1;
        }
    }
    if (ended < 0) {
        std::fprintf(stderr, "bench_windowjob: the job did not end\n");
        return 1;
    }
    const double peakKib = statusKib("VmHWM");
    const QByteArray gap = watch ? QByteArray::number(longestGap / 1e6, 'f', 1) : "-";
    std::printf("seconds %.4f gap_ms %s peak_above_idle_mib %.1f idle_mib %.1f\n", ended / 1e9,
                gap.constData(), (peakKib - idleKib) / 1024, idleKib / 1024);
    return 0;
}
