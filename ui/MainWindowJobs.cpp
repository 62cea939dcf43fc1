// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainWindowJobs.h"

#include "ChecksumWindow.h"
#include "FileListEditor.h"
#include "MainWindow.h"
#include "MainWindowState.h"
#include "PictureButton.h"
#include "ProgressStatistics.h"
#include "Transparency.h"
#include "platform/Platform.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSessionManager>
#include <QTimer>

namespace obscurion {

MainWindowJobs::MainWindowJobs(MainWindow &window, MainWindowState &state, Prompter &prompter,
                               Platform &platform, TransparencyControl &transparency,
                               ByteTotal &byteTotal, JobEnvironment environment, QObject *parent)
    : QObject(parent), m_window(window), m_state(state), m_platform(platform),
      m_transparency(transparency), m_byteTotal(byteTotal),
      m_runner(*this, prompter, environment, this)
{
    // Queued, so that a job runs from the event loop rather than inside the click's own
    // handling (a mouse release, an accessibility action that waits for its answer).
    const auto onClick = [this](QAbstractButton *button, void (JobRunner::*command)()) {
        connect(button, &QAbstractButton::clicked, &m_runner, command, Qt::QueuedConnection);
    };
    onClick(m_window.encryptButton(), &JobRunner::runCipherJob);
    onClick(m_window.shredButton(), &JobRunner::runShredJob);
    onClick(m_window.checksumButton(), &JobRunner::runChecksumJob);
    onClick(m_window.pauseButton(), &JobRunner::pause);
    onClick(m_window.stopButton(), &JobRunner::stop);
    m_window.setJobRunningQuery([this] { return m_runner.running(); });
    connect(&m_runner, &JobRunner::stateChanged, this, [this](JobState state) {
        if (state == JobState::Idle && m_closeAfterJob)
            QMetaObject::invokeMethod(&m_window, &QWidget::close, Qt::QueuedConnection);
    });

    // The session's end (a log-off or shut-down). Qt turns it into no close request: it asks
    // for the program's data, then quits, and the system ends the process as soon as the
    // window has answered. While a job runs the end is refused where the session allows it
    // (a session's checkpoint asks the same, and a refusal does not stop it); where the end
    // comes anyway, the file in work is put back before the process is let go.
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &session) {
        if (m_runner.running() && session.allowsInteraction()) {
            session.cancel();
            session.release();
        }
    });
    connect(qGuiApp, &QCoreApplication::aboutToQuit, this, [this] { m_runner.interruptNow(); });

    // The progress display's pictures are decoded once the window has nothing else to do, so
    // that the first job's reports and its end do not wait for them (a millisecond each).
    QTimer::singleShot(0, this, [this] {
        for (int number : ProgressStatistics::pictureNumbers())
            (void)pictureOf(number);
    });
}

void MainWindowJobs::endProgram()
{
    if (m_runner.running()) {
        m_closeAfterJob = true;
        m_runner.interrupt();
        return;
    }
    m_window.close();
}

MainWindowJobs::~MainWindowJobs()
{
    m_window.setJobRunningQuery({});
}

bool MainWindowJobs::encryptSelected() const
{
    return m_window.encryptOption()->isChecked();
}

void MainWindowJobs::selectMethod(bool encrypt)
{
    (encrypt ? m_window.encryptOption() : m_window.selfDecryptOption())->setChecked(true);
}

void MainWindowJobs::setLocked(bool locked)
{
    const bool idle = !locked;
    for (QWidget *control : std::initializer_list<QWidget *>{
             m_window.encryptOption(), m_window.selfDecryptOption(), m_window.encryptButton(),
             m_window.shredButton(), m_window.checksumButton(), m_window.browseButton(),
             m_window.addButton(), m_window.pathField(), m_window.passwordField(),
             m_window.maskBox()})
        control->setEnabled(idle);
    m_window.pauseButton()->setEnabled(locked);
    m_window.stopButton()->setEnabled(locked);
    for (QAction *menu : {m_window.fileMenu()->menuAction(), m_window.helpMenu()->menuAction(),
                          m_window.aboutAction(), m_window.toolsMenu()->menuAction()})
        menu->setEnabled(idle);
}

void MainWindowJobs::setTitleTimerRunning(bool running)
{
    if (running)
        m_window.titleTimer()->start();
    else
        m_window.titleTimer()->stop();
}

bool MainWindowJobs::autoTransparency() const
{
    return m_transparency.autoTransEnabled();
}

int16_t MainWindowJobs::idleTransparency() const
{
    return m_state.idleTrans;
}

int16_t MainWindowJobs::workingTransparency() const
{
    return m_state.workTrans;
}

void MainWindowJobs::applyTransparency(int16_t percent)
{
    m_transparency.applyToWindows(percent);
    m_state.curTrans = percent;
}

int MainWindowJobs::entryCount() const
{
    return m_window.fileList()->count();
}

QString MainWindowJobs::entry(int index) const
{
    const QListWidgetItem *item = m_window.fileList()->item(index);
    return item ? item->text() : QString();
}

void MainWindowJobs::selectEntry(int index)
{
    m_window.fileListEditor()->selectEntry(index);
}

void MainWindowJobs::showCounter(int number, int count)
{
    m_window.jobCounter()->setText(number > 0 ? QStringLiteral("%1/%2").arg(number).arg(count)
                                              : QString());
}

bool MainWindowJobs::fileExists(const QString &path) const
{
    return m_state.fileSystem.fileExists(path);
}

QString MainWindowJobs::password() const
{
    return m_window.passwordField()->text();
}

void MainWindowJobs::setPassword(const QString &text)
{
    m_window.passwordField()->setText(text);
}

bool MainWindowJobs::minimized() const
{
    return m_window.isMinimized();
}

void MainWindowJobs::showStats(const StatsDisplay &display)
{
    if (display.picture) {
        QLabel *picture = m_window.jobPicture();
        picture->setPixmap(
            pictureOf(*display.picture).pixmap(picture->size(), m_window.devicePixelRatio()));
    }
    if (display.windowIcon)
        m_window.setWindowIcon(pictureOf(*display.windowIcon));
    m_window.speedLabel()->setText(display.speed);
    if (display.bytesLeftCaption)
        m_window.bytesLeftCaption()->setText(*display.bytesLeftCaption);
    m_window.bytesLeftLabel()->setText(display.bytesLeft);
    m_window.timeLeftLabel()->setText(display.timeLeft);
    m_window.finishTimeLabel()->setText(display.finishTime);
    if (display.statusLine)
        m_window.statusLine()->setText(*display.statusLine);
    if (display.windowCaption)
        m_window.setWindowTitle(*display.windowCaption);
}

void MainWindowJobs::showStatus(const QString &text)
{
    m_window.statusLine()->setText(text);
}

bool MainWindowJobs::beepOnEnd() const
{
    return m_window.beepOnEndBox()->isChecked();
}

int MainWindowJobs::beepFrequency() const
{
    return m_state.beepFrequency;
}

int MainWindowJobs::beepDuration() const
{
    return m_state.beepDuration;
}

void MainWindowJobs::beep(int hertz, int milliseconds)
{
    m_platform.beep(hertz, milliseconds);
}

void MainWindowJobs::flash()
{
    m_platform.flash(&m_window);
}

bool MainWindowJobs::autoShutDown() const
{
    return m_window.autoShutDownBox()->isChecked();
}

bool MainWindowJobs::shutDown()
{
    if (!m_platform.shutDown())
        return false;
    // The close request runs the closing sequence (settings saved, the fade-out); the
    // program then ends with its last window.
    if (ChecksumWindow *checksums = m_window.checksumWindow(false))
        checksums->close();
    if (m_window.close())
        QCoreApplication::quit();
    return true;
}

void MainWindowJobs::clearChecksums()
{
    m_window.checksumWindow(true)->clear();
}

void MainWindowJobs::showChecksums()
{
    m_window.checksumWindow(true)->showBeside(&m_window);
}

void MainWindowJobs::appendChecksum(const QString &line)
{
    m_window.checksumWindow(true)->appendLine(line);
}

void MainWindowJobs::appendChecksums(const QStringList &lines)
{
    if (!lines.isEmpty())
        m_window.checksumWindow(true)->appendLine(lines.join(QLatin1Char('\n')));
}

void MainWindowJobs::focusChecksums()
{
    ChecksumWindow *checksums = m_window.checksumWindow(false);
    if (!checksums || !checksums->isVisible())
        return;
    checksums->raise();
    checksums->activateWindow();
    checksums->resultText()->setFocus();
}

ByteTotal &MainWindowJobs::byteTotal()
{
    return m_byteTotal;
}

const QIcon &MainWindowJobs::pictureOf(int number)
{
    auto found = m_pictures.constFind(number);
    if (found == m_pictures.constEnd())
        found = m_pictures.insert(number, pictureIcon(number));
    return *found;
}

} // namespace obscurion
