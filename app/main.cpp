// SPDX-License-Identifier: GPL-3.0-or-later
#include "EndRequests.h"
#include "Lifecycle.h"
#include "MainWindow.h"
#include "MainWindowJobs.h"
#include "MainWindowState.h"
#include "OptionToggles.h"
#include "Prompt.h"
#include "Settings.h"
#include "ToolsMenu.h"
#include "platform/Platform.h"
#include "platform/SystemFonts.h"

#include "Icons.h"

#include <QApplication>

// Builds the program's objects on the stack, starts it and runs the event loop. The order of the
// declarations matters: later objects take references to earlier ones, and leaving main destroys
// them in reverse. The QApplication comes first because the widgets need it. A failed start-up
// returns 1, a window already closed again returns 0, and otherwise the event loop supplies the
// exit status.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    obscurion::useSystemFonts();
    obscurion::paintOnOneThread();
    QApplication::setWindowIcon(obscurion::programIcon(obscurion::AppIconNumber));

    obscurion::SettingsStore settings;
    obscurion::SystemPlatform platform;
    obscurion::SystemDayClock clock;
    obscurion::QtPrompter prompter;
    obscurion::MainWindowState state;
    obscurion::MainWindow window(prompter);
    // Done in a second step because the window's constructor already needs the prompter.
    prompter.setParent(&window);
    obscurion::ToolsMenu tools(window, settings, prompter, platform);
    obscurion::OptionToggles toggles(window, state, prompter, platform);
    obscurion::Lifecycle lifecycle(window, state, settings, prompter, platform, clock);
    obscurion::SettingsByteTotal byteTotal(settings);
    obscurion::MainWindowJobs jobs(window, state, prompter, platform, lifecycle.transparency(),
                                   byteTotal);
    // Connected before startUp, so that an end request during start-up already has a receiver.
    obscurion::EndRequests endRequests;
    QObject::connect(&endRequests, &obscurion::EndRequests::endRequested, &jobs,
                     &obscurion::MainWindowJobs::endProgram);

    if (!lifecycle.startUp(obscurion::commandLineAfterProgram(QApplication::arguments())))
        return 1;
    // A close request while the window faded in has already ended the program's life.
    if (!window.isVisible())
        return 0;
    return app.exec();
}
