// SPDX-License-Identifier: GPL-3.0-or-later
#include "Lifecycle.h"

#include "ChecksumWindow.h"
#include "FileSelectionWindow.h"
#include "HelpTexts.h"
#include "Journal.h"
#include "MainWindow.h"
#include "MainWindowState.h"
#include "Prompt.h"
#include "Settings.h"
#include "VersionInfo.h"
#include "platform/Platform.h"

#include "RuntimeRandom.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTime>
#include <QTimer>

#include <cmath>
#include <cstdlib>

namespace obscurion {

namespace {
// Takes the main window from start to close: it restores the settings, shows the greetings, fades
// the window in, and on a close request saves the settings and fades it out. startUp runs the
// first half in a fixed order, since the window must have its size, place and settings before it
// is shown. closeRequested runs the second half and decides whether the window may close. Both
// fades go through fade, which lets events run between its steps, so input can arrive in the
// middle of either. Time comes from a DayClock, and the stored values are shared through
// MainWindowState.
constexpr double TwipsPerInch = 1440.0;
// titleTimerTick knows the first tick by this interval, so a timer started with another one would
// keep its own pace.
constexpr int FirstTickInterval = 2000;
constexpr int TickInterval = 500;

void paintBackground(QWidget *widget, const QColor &colour)
{
    if (!widget)
        return;
    QPalette palette = widget->palette();
    palette.setColor(widget->backgroundRole(), colour);
    // A button draws its face with the Button colour, which need not be its background role.
    if (qobject_cast<QAbstractButton *>(widget))
        palette.setColor(QPalette::Button, colour);
    widget->setPalette(palette);
    // Without this a widget such as a label leaves its background to its parent, and the colour
    // would not show.
    widget->setAutoFillBackground(true);
}
} // namespace

QDate SystemDayClock::today() const
{
    return QDate::currentDate();
}

double SystemDayClock::secondsSinceMidnight() const
{
    return QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
}

void SystemDayClock::letEventsRun(int milliseconds)
{
    // Pending events are handled even when there is no time to wait.
    QCoreApplication::processEvents();
    if (milliseconds <= 0)
        return;
    // Waits in an event loop of its own, so the window repaints and input is handled.
    QEventLoop pause;
    // The steps of a fade can be a few milliseconds long, too short for the tolerance of a coarse
    // timer.
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, &pause, &QEventLoop::quit);
    pause.exec();
}

Lifecycle::Lifecycle(MainWindow &window, MainWindowState &state, SettingsStore &settings,
                     Prompter &prompter, Platform &platform, DayClock &clock, QObject *parent)
    : QObject(parent), m_window(window), m_state(state), m_settings(settings), m_prompter(prompter),
      m_platform(platform), m_clock(clock), m_transparency(window, state, prompter, platform)
{
    m_window.setCloseHandler([this] { return closeRequested(); });
    connect(m_window.titleTimer(), &QTimer::timeout, this, &Lifecycle::titleTimerTick);
    connectMenus();
}

void Lifecycle::connectMenus()
{
    connect(m_window.exitAction(), &QAction::triggered, this, &Lifecycle::exit);
    const QList<HelpItem> &items = helpItems();
    const QList<QAction *> &actions = m_window.helpActions();
    // Items and actions are paired by position; the shorter list sets the end.
    for (qsizetype i = 0; i < items.size() && i < actions.size(); ++i) {
        // A reference into the static list of helpItems, so the connection may keep it after this
        // loop.
        const HelpItem &item = items[i];
        connect(actions[i], &QAction::triggered, this,
                [this, &item] { showHelp(m_prompter, item); });
    }
    connect(m_window.aboutAction(), &QAction::triggered, this, [this] { showAbout(m_prompter); });
}

bool Lifecycle::startUp(const QString &commandLine)
{
    // Comes before restoreSettings, where a stored Boost raises the priority again.
    m_platform.setNormalPriority();
    // A failed check ends the start before a setting is read or the window is shown.
    if (!checkVersionInformation(m_platform, m_prompter))
        return false;
    m_state.fileSystem = FileExistence{};

    const QDate today = m_clock.today();
    // The date is written when the program closes, so the tip is shown until a run has been closed
    // on the same day. With the tip the window is centred, and the stored position is not used.
    if (m_settings.date(today) == SettingsStore::dateText(today))
        restorePosition();
    else
        showTipOfTheDay();

    restoreSettings();
    appendCommandLine(commandLine);
    m_window.applyPictures();
    m_window.setWindowTitle(QStringLiteral("Welcome ") + m_platform.userName());
    if (today.month() == 6 && today.day() == 24)
        birthdayGreeting();
    fadeIn();
    // Started after the fade, so the welcome title gets the whole first interval before
    // titleTimerTick replaces it.
    m_window.titleTimer()->start();
    tellOfInterruptedRuns();
    return true;
}

QString interruptedRunsText(const QStringList &paths)
{
    // An empty text tells the caller to show no box.
    if (paths.isEmpty())
        return {};
    return QStringLiteral("A run that was cut off (by a crash, a kill or a power cut) left these "
                          "files partly encrypted:") +
           QStringLiteral("\n\n") + paths.join(QLatin1Char('\n')) + QStringLiteral("\n\n") +
           QStringLiteral("Put them on the File List and press Encrypt/Decrypt with the same "
                          "password: the program then asks whether to finish that run or to "
                          "put each file back as it was.");
}

void Lifecycle::tellOfInterruptedRuns()
{
    // The files of all runs go into one list, so there is one box however many runs were cut off.
    QStringList paths;
    for (const InterruptedRun &run : findInterruptedRuns(FileSystem::native(), journalFolder()))
        for (const JournalEntry &entry : run.record.entries)
            paths.append(QDir::toNativeSeparators(entry.path));
    const QString text = interruptedRunsText(paths);
    if (!text.isEmpty())
        m_prompter.message(QStringLiteral("Interrupted runs"), text, PromptIcon::Warning);
}

// A place that no screen shows (a value edited by hand, a screen since removed) would leave
// the window out of reach: it goes to the middle of the primary screen instead.
void Lifecycle::restorePosition()
{
    // The size has to be right before the test below, which checks the whole window's rectangle
    // against the screens.
    settleSize();
    // Positions are stored in twips, 1440 to an inch: at 96 dpi 3000 twips are 3000 * 96 / 1440 =
    // 200 pixels.
    const double x = m_settings.left() * m_window.logicalDpiX() / TwipsPerInch;
    const double y = m_settings.top() * m_window.logicalDpiY() / TwipsPerInch;
    // Far beyond any screen, and well inside what a position can hold.
    constexpr double Reach = 1 << 24;
    // Checked before the conversion to int, which is undefined for values out of range. A NaN
    // fails the comparison too and leads to the middle of the screen.
    if (std::fabs(x) < Reach && std::fabs(y) < Reach) {
        const QRect place(QPoint(int(std::lround(x)), int(std::lround(y))), m_window.size());
        for (const QScreen *screen : QGuiApplication::screens()) {
            // Any overlap is enough, so a window partly off the screen keeps its place.
            if (screen->geometry().intersects(place)) {
                m_window.move(place.topLeft());
                return;
            }
        }
    }
    if (const QScreen *primary = QGuiApplication::primaryScreen()) {
        QRect place(QPoint(0, 0), m_window.size());
        place.moveCenter(primary->availableGeometry().center());
        m_window.move(place.topLeft());
    }
}

void Lifecycle::settleSize()
{
    // The style can change the size hints, so it is applied before the layout is worked out and
    // the window adjusted to it.
    m_window.ensurePolished();
    if (QLayout *layout = m_window.layout())
        layout->activate();
    m_window.adjustSize();
}

// Spreads a drawn value over the tip numbers by rounding down: 0.5 gives 5.5 and so tip 5.
int Lifecycle::tipNumber(float value)
{
    // The product is exact in double precision, so the floor never rounds up to the next tip.
    return int(std::floor(double(value) * 11.0));
}

// The tip is centred on the main window, so the window gets its size and place first:
// before it is shown it has neither, and the box would sit near the screen's corner. A
// window that nobody placed goes to the middle of its screen, where it then appears.
void Lifecycle::settleGeometry()
{
    settleSize();
    const QScreen *screen = m_window.screen();
    // Qt sets WA_Moved once a window has been given a position; such a place is kept.
    if (m_window.testAttribute(Qt::WA_Moved) || !screen)
        return;
    QRect place(QPoint(0, 0), m_window.size());
    place.moveCenter(screen->availableGeometry().center());
    m_window.move(place.topLeft());
}

void Lifecycle::showTipOfTheDay()
{
    settleGeometry();
    RuntimeRandom &random = processRandom();
    // The time of day is mixed in before the draw, so that it can count for this tip.
    random.mix(double(float(m_clock.secondsSinceMidnight())));
    const int tip = tipNumber(random.draw());
    m_prompter.message(QStringLiteral("Tip of the Day"), tipText(tip), PromptIcon::Information);
}

// Each toggle set here runs its handler as a click would (Mask masks, Boost raises the
// priority); Auto Shut Down is never restored.
void Lifecycle::restoreSettings()
{
    m_window.pathField()->setText(m_settings.filename());
    // setChecked signals a change only, so a stored value equal to the box's present state runs no
    // handler.
    m_window.maskBox()->setChecked(m_settings.mask());
    m_window.beepOnEndBox()->setChecked(m_settings.beep());
    m_state.beepFrequency = m_settings.frequency();
    m_state.beepDuration = m_settings.duration();
    m_window.boostBox()->setChecked(m_settings.boost());
    m_transparency.setAutoTransEnabled(m_settings.autoTransEnabled());
    m_state.workTrans = m_settings.workTrans();
    // fadeIn takes its target from this value, so the settings must be restored before it.
    m_state.idleTrans = m_settings.idleTrans();
}

QString Lifecycle::commandLineEntry(const QString &commandLine)
{
    QString entry = commandLine;
    // The whole line becomes one entry: quotes go, blanks inside a path stay. Two quoted paths
    // would end up in a single entry.
    entry.remove(QLatin1Char('"'));
    return entry;
}

void Lifecycle::appendCommandLine(const QString &commandLine)
{
    const QString entry = commandLineEntry(commandLine);
    // A line of quotes and blanks alone names no file.
    if (entry.trimmed().isEmpty())
        return;
    m_window.fileList()->addItem(entry);
}

void Lifecycle::birthdayGreeting()
{
    MessageRequest greeting;
    greeting.title = QStringLiteral("HAPPY BIRTHDAY!");
    greeting.text = QStringLiteral("HAPPY BIRTHDAY TO YOU!\r\nHAPPY BIRTHDAY TO YOU!\r\n"
                                   "HAPPY BIRTHDAY DEAR VANTRELO!\r\nHAPPY BIRTHDAY TO YOU!");
    greeting.icon = PromptIcon::None;
    greeting.systemModal = true;
    m_prompter.message(greeting);

    const QColor red(255, 0, 0);
    const QColor green(0, 255, 0);
    const QColor yellow(255, 255, 0);
    const QColor cyan(0, 255, 255);
    // The type is spelled out because the getters may return different widget classes, from which
    // no common type would be deduced.
    for (QWidget *widget : std::initializer_list<QWidget *>{
             &m_window, m_window.passwordGroup(), m_window.otherGroup(), m_window.methodGroup(),
             m_window.optionsGroup(), m_window.jobCounter(), m_window.fileListCaption(),
             m_window.maskBox(), m_window.encryptOption(), m_window.selfDecryptOption()})
        paintBackground(widget, red);
    paintBackground(m_window.pathField(), green);
    paintBackground(m_window.passwordField(), green);
    for (QWidget *widget : std::initializer_list<QWidget *>{
             m_window.encryptButton(), m_window.browseButton(), m_window.addButton(),
             m_window.shredButton(), m_window.pauseButton(), m_window.checksumButton(),
             m_window.stopButton()})
        paintBackground(widget, yellow);
    for (QWidget *widget : std::initializer_list<QWidget *>{
             m_window.beepOnEndBox(), m_window.boostBox(), m_window.autoShutDownBox()})
        paintBackground(widget, cyan);
}

void Lifecycle::fadeIn()
{
    // 100 is fully transparent; set before show() so the window does not flash up before the fade.
    SetWindowTransparency(&m_window, 100);
    m_window.show();
    const int target = m_transparency.autoTransEnabled() ? m_state.idleTrans : 0;
    fade(100, target, -5);
    // fadeOut starts from this value.
    m_state.curTrans = int16_t(target);
}

// Applies from, from + step, ... as long as the value has not passed `to`, spreading the
// steps evenly over the fade's time.
void Lifecycle::fade(int from, int to, int step)
{
    // The way still to go in the direction of the step; negative means the start already lies
    // beyond the end, and nothing is applied. The step must not be 0, as it is divided by below.
    const int distance = step < 0 ? from - to : to - from;
    if (distance < 0)
        return;
    // Both ends count: 100 to 0 in steps of -5 makes 100 / 5 + 1 = 21 values.
    const int steps = distance / std::abs(step) + 1;
    int percent = from;
    for (int i = 0; i < steps; ++i, percent += step) {
        SetWindowTransparency(&m_window, int16_t(percent));
        // Differences of rounded running totals, so the pauses add up to the exact time. A total
        // of 100 over 3 steps would give 33, 33 and 34, where a plain division would lose 1.
        m_clock.letEventsRun((i + 1) * FadeMilliseconds / steps - i * FadeMilliseconds / steps);
    }
}

void Lifecycle::titleTimerTick()
{
    QTimer *timer = m_window.titleTimer();
    if (timer->interval() == FirstTickInterval)
        timer->setInterval(TickInterval);
    const QString caption = QString::fromLatin1(IdleCaption);
    if (m_window.windowTitle() != caption)
        m_window.setWindowTitle(caption);
    // While a job runs the status line is left to it.
    if (!m_window.jobRunning())
        m_window.statusLine()->setText(QStringLiteral("Waiting..."));
}

void Lifecycle::closeAuxiliaryWindows()
{
    if (FileSelectionWindow *selection = m_window.fileSelectionWindow(false))
        selection->close();
    if (ChecksumWindow *checksum = m_window.checksumWindow(false))
        checksum->close();
}

bool Lifecycle::closeRequested()
{
    // A job runs, or the fade-out of an earlier request is letting events run.
    if (m_window.jobRunning() || m_closing)
        return false;
    // Set before fadeOut, whose event loop could deliver a second close request.
    m_closing = true;
    closeAuxiliaryWindows();
    saveSettings();
    fadeOut();
    return true;
}

void Lifecycle::saveSettings()
{
    // A minimized window does not report a useful place, so the position stored earlier is kept.
    // The conversion reverses restorePosition: 200 pixels at 96 dpi give 3000 twips.
    if (!m_window.isMinimized())
        m_settings.saveTop(float(m_window.y() * TwipsPerInch / m_window.logicalDpiY()));
    if (!m_window.isMinimized())
        m_settings.saveLeft(float(m_window.x() * TwipsPerInch / m_window.logicalDpiX()));
    m_settings.saveFilename(m_window.pathField()->text());
    // The next start compares this date with its own to decide on the tip.
    m_settings.saveDate(m_clock.today());
    m_settings.saveMask(m_window.maskBox()->isChecked());
    m_settings.saveBeep(m_window.beepOnEndBox()->isChecked());
    m_settings.saveFrequency(m_state.beepFrequency);
    m_settings.saveDuration(m_state.beepDuration);
    m_settings.saveBoost(m_window.boostBox()->isChecked());
    m_settings.saveAutoTransEnabled(m_transparency.autoTransEnabled());
    m_settings.saveWorkTrans(m_state.workTrans);
    m_settings.saveIdleTrans(m_state.idleTrans);
}

void Lifecycle::fadeOut()
{
    // Steps of 1 take as long in all as the coarser ones of fadeIn, since fade divides a fixed
    // time; from 0 there are 101 of them.
    fade(m_state.curTrans, 100, 1);
}

void Lifecycle::exit()
{
    // Done here as well as in closeRequested, which returns early while a job runs: the side
    // windows then close although the main window stays.
    closeAuxiliaryWindows();
    m_window.close();
}

} // namespace obscurion
