// SPDX-License-Identifier: GPL-3.0-or-later
// One Encrypt job of the main window on the display the environment names, wired to the
// system's end requests as the program is, over the real files with slow writes:
//   window_job FILE...
// Prints "working" once the job has written to a file, then "ended interrupted" or "ended"
// when the job has ended; the program ends with the job.
#include "EndRequests.h"
#include "EngineFakes.h"
#include "FailingFiles.h"
#include "FakeByteTotal.h"
#include "FakePlatform.h"
#include "MainWindow.h"
#include "MainWindowJobs.h"
#include "MainWindowState.h"
#include "ScriptedPrompter.h"
#include "Transparency.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <cstdio>

using namespace obscurion;
using namespace obscurion::testing;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList paths = QApplication::arguments().mid(1);
    if (paths.isEmpty()) {
        std::fprintf(stderr, "usage: window_job FILE...\n");
        return 2;
    }

    FakePlatform platform;
    ScriptedPrompter prompter;
    MainWindowState state;
    CountingTotal byteTotal;
    FakeClock clock;
    // A new second at every read, so the job reports its progress to the window all along.
    clock.second = [](int read) { return read % 60; };
    FailingFiles files;
    files.writeDelayMs = 20;
    MainWindow window(prompter);
    TransparencyControl transparency(window, state, prompter, platform);
    MainWindowJobs jobs(window, state, prompter, platform, transparency, byteTotal,
                        JobEnvironment{clock, files});
    EndRequests endRequests;
    QObject::connect(&endRequests, &EndRequests::endRequested, &jobs, &MainWindowJobs::endProgram);

    for (const QString &path : paths)
        window.fileList()->addItem(path);
    window.passwordField()->setText(QStringLiteral("Lanterns"));
    window.encryptOption()->setChecked(true);
    window.beepOnEndBox()->setChecked(false);
    window.show();

    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (files.writes.load() == 0)
            return;
        watch.stop();
        std::puts("working");
        std::fflush(stdout);
    });
    QObject::connect(&jobs.runner(), &JobRunner::stateChanged, [&](JobState now) {
        if (now != JobState::Idle)
            return;
        std::puts(jobs.runner().interrupted() ? "ended interrupted" : "ended");
        std::fflush(stdout);
        QTimer::singleShot(0, &app, &QApplication::quit);
    });
    QTimer::singleShot(0, window.encryptButton(), [&] {
        watch.start(2);
        window.encryptButton()->click();
    });
    return app.exec();
}
