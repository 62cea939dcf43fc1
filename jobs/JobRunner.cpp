// SPDX-License-Identifier: GPL-3.0-or-later
#include "JobRunner.h"

#include "JobView.h"
#include "Prompter.h"

#include "BuildSelfDecryptor.h"
#include "CryptBatch.h"
#include "CryptFile.h"
#include "FileChecksum.h"
#include "FileIdentity.h"
#include "FolderRun.h"
#include "FolderWalk.h"
#include "PasswordCodes.h"
#include "RecoverFile.h"
#include "SelfDecryptorImage.h"
#include "ShredFile.h"
#include "WorkerPool.h"

#include <QLocale>
#include <QMetaObject>
#include <QThread>

#include <chrono>
#include <utility>

namespace obscurion {

namespace {

const QString LineBreak = QStringLiteral("\r\n");

// Short enough for the Status line beside the window's other controls.
const QString RestoreGoesOn = QStringLiteral("STOP: the restore goes on, so the file is whole");
const QString AlreadyDone = QStringLiteral("STOP: the file was already done");
const QString FlushGoesOn = QStringLiteral("STOP: the file was already done; flushing goes on");

QString missingFileText(bool spaceBeforeBreak)
{
    QString text = QStringLiteral("This file cannot be found. Check the path and the filename.");
    if (spaceBeforeBreak)
        text += QLatin1Char(' ');
    return text + LineBreak;
}

/// Milliseconds as seconds with as many decimals as they need: 1500 gives "1.5", 2000 "2".
QString secondsText(int milliseconds)
{
    const QLocale locale;
    const int64_t whole = std::abs(int64_t(milliseconds));
    QString text = QString::number(whole / 1000);
    QString fraction = QStringLiteral("%1").arg(whole % 1000, 3, 10, QLatin1Char('0'));
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    if (!fraction.isEmpty())
        text += locale.decimalPoint() + fraction;
    return milliseconds < 0 ? QStringLiteral("-") + text : text;
}

/// The view's byte total for an engine on the worker: each addition runs on the window
/// thread, where the settings that keep the total live.
class WindowThreadTotal final : public ByteTotal
{
public:
    WindowThreadTotal(QObject &windowThread, ByteTotal &total)
        : m_windowThread(windowThread), m_total(total)
    {}
    Status add(int64_t bytes) override
    {
        if (QThread::currentThread() == m_windowThread.thread())
            return m_total.add(bytes);
        Status result;
        QMetaObject::invokeMethod(
            &m_windowThread, [&] { result = m_total.add(bytes); }, Qt::BlockingQueuedConnection);
        return result;
    }

private:
    QObject &m_windowThread;
    ByteTotal &m_total;
};

} // namespace

JobRunner::JobRunner(JobView &view, Prompter &prompter, JobEnvironment environment, QObject *parent)
    : QObject(parent), m_view(view), m_prompter(prompter), m_clock(environment.clock),
      m_worker(
          environment.clock, environment.files,
          {[this](int64_t done, int64_t total, JobKind kind) { showProgress(done, total, kind); },
           [this](const QString &text) { m_view.showStatus(text); },
           [this](EnginePhase phase, int64_t done, int64_t) { enterPhase(phase, done); }},
          this),
      m_storageFacts(std::move(environment.storageFacts))
{
    m_phaseClock.setInterval(1000);
    connect(&m_phaseClock, &QTimer::timeout, this, &JobRunner::showPhaseTime);
}

JobRunner::~JobRunner() = default;

void JobRunner::runCipherJob()
{
    runJob(JobType::Cipher);
}

void JobRunner::runShredJob()
{
    if (running())
        return;
    const PromptAnswer answer = m_prompter.message(
        QStringLiteral("Confirmation"),
        QStringLiteral("Are you sure you want to shred this file? You will not be able to "
                       "recover it's data!") +
            folderCountLine(),
        PromptIcon::None, PromptButtons::YesNo);
    if (answer != PromptAnswer::Yes)
        return;
    runJob(JobType::Shred);
}

void JobRunner::runChecksumJob()
{
    runJob(JobType::Checksum);
}

void JobRunner::runJob(JobType type)
{
    if (running())
        return;
    const bool encrypt = m_view.encryptSelected();
    // A STOP confirmed after the last progress check of the previous job has no file left
    // to stop.
    m_worker.clearStop();
    m_interrupted = false;
    m_backedOut = false;
    m_phaseClock.start();
    setState(JobState::Running);
    m_view.setLocked(true);
    if (m_view.autoTransparency())
        m_view.applyTransparency(m_view.workingTransparency());
    m_view.setTitleTimerRunning(false);
    if (type == JobType::Checksum)
        m_view.clearChecksums();

    FilesSeen seen;
    countJobBytes();
    const int count = m_view.entryCount();
    bool completed = type != JobType::Shred || confirmShredWarnings();
    for (int index = 0; index < count && completed; ++index) {
        m_view.showCounter(index + 1, m_view.entryCount());
        m_view.selectEntry(index);
        const QString path = m_view.entry(index);
        EntryEnd end = EntryEnd::Next;
        if (standsForFiles(path, type))
            end = folderEntry(path, type, encrypt, seen);
        else if (type == JobType::Shred && isFolder(path))
            end = shredEntry(path); // a link to a folder, which the shredder refuses
        else if (!m_view.fileExists(path))
            end = fileNotFound(path, type);
        else if (type == JobType::Cipher)
            end = cipherEntry(path, encrypt, seen);
        else if (type == JobType::Shred)
            end = shredEntry(path);
        else
            end = checksumEntry(path);
        completed = end == EntryEnd::Next && !m_interrupted;
        if (!standsForFiles(path, type))
            m_jobBytesDone += regularFileSize(path);
    }

    if (completed) {
        if (type == JobType::Checksum)
            m_view.focusChecksums();
        soundTheEnd();
    } else if (m_view.autoTransparency()) {
        m_view.applyTransparency(m_view.idleTransparency());
    }
    EndJob(encrypt);
}

JobRunner::EntryEnd JobRunner::fileNotFound(const QString &path, JobType type)
{
    m_prompter.message(QStringLiteral("File not found"),
                       missingFileText(type == JobType::Checksum) + path, PromptIcon::Error);
    return EntryEnd::EndJob;
}

bool JobRunner::confirmShredWarnings()
{
    // The files the job will reach: up to the first missing one, where it ends.
    QStringList paths;
    for (int index = 0; index < m_view.entryCount(); ++index) {
        const QString path = m_view.entry(index);
        if (!m_view.fileExists(path))
            break;
        paths << path;
    }
    if (paths.isEmpty() || !m_storageFacts)
        return true;
    m_view.showStatus(QStringLiteral("Looking at where the files are stored..."));
    QList<std::pair<QString, QStringList>> warned;
    // On the worker: a network file system may take its time to answer.
    m_worker.run([&](EngineContext) {
        for (const QString &path : paths) {
            if (const std::optional<StorageFacts> facts = m_storageFacts(path)) {
                if (QStringList why = overwriteWarnings(*facts); !why.isEmpty())
                    warned.append({path, why});
            }
        }
    });
    (void)m_worker.takeLateStop();
    m_view.showStatus(QString());
    if (warned.isEmpty())
        return true;
    constexpr int Listed = 15;
    QString text = QStringLiteral("The overwrite may not reach the old data of ") +
                   (warned.size() == 1 ? QStringLiteral("this file:")
                                       : QStringLiteral("these %1 files:").arg(warned.size())) +
                   LineBreak;
    for (qsizetype i = 0; i < warned.size() && i < Listed; ++i)
        text += LineBreak + warned[i].first + LineBreak + QStringLiteral("    ") +
                warned[i].second.join(QStringLiteral("; "));
    if (warned.size() > Listed)
        text += LineBreak + QStringLiteral("... and %1 more.").arg(warned.size() - Listed);
    text += LineBreak + LineBreak +
            QStringLiteral("Shred anyway? No ends the job and leaves every file as it is.");
    if (m_prompter.message(QStringLiteral("Shred"), text, PromptIcon::Warning,
                           PromptButtons::YesNo) == PromptAnswer::Yes)
        return true;
    m_backedOut = true;
    return false;
}

bool JobRunner::askForMissingPassword()
{
    while (m_view.password().isEmpty()) {
        const std::optional<QString> answer =
            m_prompter.input(QStringLiteral("You forgot something..."),
                             QStringLiteral("Password???"), QString::fromLatin1(DefaultPassword));
        // Cancel backs out of the job; an empty OK asks again.
        if (!answer) {
            m_backedOut = true;
            return false;
        }
        m_view.setPassword(*answer);
    }
    return true;
}

std::optional<QByteArray> JobRunner::cipherPassword(bool encrypt)
{
    if (!askForMissingPassword())
        return std::nullopt;
    if (!encrypt && m_view.password().size() > MaxArchivePasswordLength) {
        m_prompter.message(QStringLiteral("Long Password"), longArchivePasswordText(),
                           PromptIcon::Warning);
        m_view.setPassword(m_view.password().left(MaxArchivePasswordLength));
    }
    Result<QByteArray> password = typedPasswordCodes(m_view.password());
    if (password.ok() && !encrypt)
        password = checkedArchivePassword(password.value());
    if (!password.ok()) {
        m_prompter.message(QStringLiteral("Error"), password.error().description,
                           PromptIcon::Error);
        return std::nullopt;
    }
    return password.value();
}

JobRunner::EntryEnd JobRunner::cipherEntry(const QString &path, bool encrypt, FilesSeen &seen)
{
    const std::optional<QByteArray> password = cipherPassword(encrypt);
    if (!password)
        return EntryEnd::EndJob;
    // Encrypting a file twice in one job would leave it as it was and report success.
    if (const std::optional<QString> earlier = encrypt ? seen.earlierName(path) : std::nullopt) {
        m_prompter.message(QStringLiteral("File listed twice"),
                           QStringLiteral("This file was encrypted or decrypted earlier in this "
                                          "job as") +
                               LineBreak + *earlier + LineBreak +
                               QStringLiteral("and is left as it is now:") + LineBreak + path,
                           PromptIcon::Warning);
        return EntryEnd::Next;
    }

    Status outcome;
    runFile([&](EngineContext context) {
        outcome = encrypt ? CryptFile(path, *password, context)
                          : BuildSelfDecryptor(path, *password, selfDecryptorImage(), context);
    });
    if (encrypt && outcome.failed() && outcome.error().number == ErrorNumber::InterruptedRun)
        outcome = endInterruptedRun(path, password.value());
    if (outcome.failed())
        ReportJobError(outcome.error());
    return EntryEnd::Next;
}

Status JobRunner::endInterruptedRun(const QString &path, const QByteArray &password)
{
    std::optional<RecoveryChoice> choice;
    if (m_prompter.message(QStringLiteral("Interrupted run"),
                           QStringLiteral("An earlier run on this file was cut off before it "
                                          "ended (by a crash, a kill or a power cut), so the "
                                          "file is partly encrypted:") +
                               LineBreak + path + LineBreak +
                               QStringLiteral("Finish that run? Yes: the file ends as that run "
                                              "would have left it. No: choose to put it back."),
                           PromptIcon::Question, PromptButtons::YesNo) == PromptAnswer::Yes)
        choice = RecoveryChoice::Finish;
    else if (m_prompter.message(QStringLiteral("Interrupted run"),
                                QStringLiteral("Put the file back exactly as it was before that "
                                               "run? No: leave it as it is for now.") +
                                    LineBreak + path,
                                PromptIcon::Question, PromptButtons::YesNo) == PromptAnswer::Yes)
        choice = RecoveryChoice::Undo;
    if (!choice)
        return {};
    Status outcome;
    runFile(
        [&](EngineContext context) { outcome = RecoverFile(path, password, *choice, context); });
    return outcome;
}

JobRunner::EntryEnd JobRunner::shredEntry(const QString &path)
{
    Outcome<int64_t> outcome = EngineError{};
    ShredDetails details;
    WindowThreadTotal total(*this, m_view.byteTotal());
    runFile([&](EngineContext context) { outcome = ShredFile(path, total, context, details); });
    if (outcome.failed()) {
        EngineError error = outcome.error();
        // The file has another name now; the user needs it to remove the file by hand.
        if (details.overwritten)
            error.description += LineBreak + details.nameNow;
        ReportJobError(error);
    }
    return EntryEnd::Next;
}

JobRunner::EntryEnd JobRunner::checksumEntry(const QString &path)
{
    m_view.showChecksums();
    Outcome<Checksum> outcome = EngineError{};
    WindowThreadTotal total(*this, m_view.byteTotal());
    runFile([&](EngineContext context) { outcome = FileChecksum(path, total, context); });
    // A checksum cut short, or a file that could not be read, has no checksum to show: the
    // line says so instead of showing the checksum of part of the file.
    QString result;
    if (outcome.ok())
        result = outcome.value().text();
    else if (outcome.wasStopped())
        result = QStringLiteral("stopped");
    else
        result = outcome.error().description;
    m_view.appendChecksum(result + QStringLiteral(" <- ") + path);
    return EntryEnd::Next;
}

bool JobRunner::standsForFiles(const QString &path, JobType type)
{
    // Shred refuses a link, also one to a folder, as it refuses one to a file (ShredFile
    // says so); no folder behind it is walked.
    return isFolder(path) && !(type == JobType::Shred && FileSystem::native().isSymbolicLink(path));
}

QString JobRunner::folderCountLine() const
{
    int64_t files = 0;
    bool anyFolder = false;
    for (int i = 0; i < m_view.entryCount(); ++i) {
        const QString path = m_view.entry(i);
        if (!standsForFiles(path, JobType::Shred))
            continue;
        anyFolder = true;
        files += summarizeFolder(path).files;
    }
    if (!anyFolder)
        return {};
    return LineBreak + LineBreak +
           QStringLiteral("The folders on the File List hold %1 file%2.")
               .arg(files)
               .arg(files == 1 ? QString() : QStringLiteral("s"));
}

void JobRunner::countJobBytes()
{
    m_jobBytesDone = 0;
    // A job that ends before the count does leaves it to end by itself.
    m_jobBytesTotal = std::make_shared<std::atomic<int64_t>>(-1);
    QStringList paths;
    for (int i = 0; i < m_view.entryCount(); ++i)
        paths << m_view.entry(i);
    // One file's own figures say it all; a job over several shows its share of the whole.
    if (paths.size() == 1 && !isFolder(paths.first()))
        return;
    // Counted beside the job, so the first file need not wait for a walk of every folder.
    (void)WorkerPool::shared().start([paths, total = m_jobBytesTotal] {
        int64_t sum = 0;
        for (const QString &path : paths) {
            if (total.use_count() == 1)
                return; // the job is over
            sum += isFolder(path) ? summarizeFolder(path).bytes : regularFileSize(path);
        }
        total->store(sum);
    });
}

JobRunner::EntryEnd JobRunner::folderEntry(const QString &path, JobType type, bool encrypt,
                                           FilesSeen &seen)
{
    QByteArray password;
    if (type == JobType::Cipher) {
        if (!encrypt) {
            m_prompter.message(QStringLiteral("Error"),
                               QStringLiteral("This is a folder. A self-decrypting archive "
                                              "holds one file; add the files one by one:") +
                                   LineBreak + path,
                               PromptIcon::Error);
            return EntryEnd::Next;
        }
        const std::optional<QByteArray> codes = cipherPassword(true);
        if (!codes)
            return EntryEnd::EndJob;
        password = *codes;
    }
    if (type == JobType::Checksum)
        m_view.showChecksums();

    // Checksum lines reach the window in batches, at most fifty a second, or sooner when 256
    // lines wait: the window inserts one batch while the worker goes on, and a batch costs
    // about as much as one line. The lines of the last batch are inserted after the work, so
    // it stays short (a fiftieth of a second of small files was 1,700 lines, 5 ms).
    constexpr qsizetype BatchLines = 256;
    QStringList lines;
    auto lastBatch = std::chrono::steady_clock::now();
    auto addLine = [&](const QString &line) {
        lines << line;
        const auto now = std::chrono::steady_clock::now();
        if (now - lastBatch < std::chrono::milliseconds(20) && lines.size() < BatchLines)
            return;
        lastBatch = now;
        QMetaObject::invokeMethod(
            this, [this, batch = std::exchange(lines, {})] { m_view.appendChecksums(batch); },
            Qt::QueuedConnection);
    };

    // Small files share one journal and one flush, as on the command line; their results
    // come with their batch.
    std::unique_ptr<CryptBatch> batch;
    std::vector<FolderFailure> batchFailures;
    bool batchStopped = false;
    auto takeResults = [&](const std::vector<CryptBatch::Done> &done) {
        for (const CryptBatch::Done &d : done) {
            if (d.status.failed())
                batchFailures.push_back({d.path, d.status.error()});
            batchStopped = batchStopped || d.status.wasStopped();
        }
    };
    ProgressObserver quiet;

    // The folder's bytes reach the byte total once, on the window thread, at the folder's end:
    // a round trip to the window for every small file would cost more than the file.
    class FolderTotal final : public ByteTotal
    {
    public:
        Status add(int64_t bytes) override
        {
            sum += bytes;
            return {};
        }
        int64_t sum = 0;
    } total;
    // A folder's small files are checksummed a few at a time, ahead of their turn.
    std::optional<ChecksumAhead> ahead;
    const FolderRun::FileWork work = [&](const QString &file, EngineContext context) -> Status {
        switch (type) {
        case JobType::Cipher:
            if (const std::optional<QString> earlier = seen.earlierName(file))
                return EngineError{ErrorNumber::InvalidArgument,
                                   QStringLiteral("skipped; it is the same file as %1, "
                                                  "done earlier in this job")
                                       .arg(*earlier)};
            if (!batch)
                batch = std::make_unique<CryptBatch>(
                    password, EngineContext{quiet, context.clock, context.files});
            takeResults(batch->add(file, context.progress));
            return batchStopped ? Status::stopped() : Status{};
        case JobType::Shred: {
            const Outcome<int64_t> shredded = ShredFile(file, total, context);
            if (shredded.failed())
                return shredded.error();
            return shredded.wasStopped() ? Status::stopped() : Status{};
        }
        case JobType::Checksum: {
            const Outcome<Checksum> sum = ahead ? ahead->checksum(file, total, context)
                                                : FileChecksum(file, total, context);
            const QString result = sum.ok()           ? sum.value().text()
                                   : sum.wasStopped() ? QStringLiteral("stopped")
                                                      : sum.error().description;
            addLine(result + QStringLiteral(" <- ") + file);
            return sum.wasStopped() ? Status::stopped() : Status{};
        }
        }
        return {};
    };

    std::vector<FolderFailure> failures;
    int64_t bytes = 0;
    m_folderStop = false;
    runFile([&](EngineContext context) {
        FolderRun run(context, [&context](const QString &text) { context.progress.status(text); });
        run.setJobBytes(m_jobBytesDone, m_jobBytesTotal.get());
        run.setStopFlag(&m_folderStop);
        // (Only on the system's files: a test's stand-in for them serves one thread.)
        if (type == JobType::Checksum && &context.files == &FileSystem::native()) {
            ahead.emplace(context.files);
            run.setUpcoming(ChecksumAhead::Files, [&](const QString &file) { ahead->offer(file); });
        }
        run.run(path, work, type == JobType::Shred);
        ahead.reset();
        if (batch)
            takeResults(batch->finish());
        batch.reset();
        failures = run.failures();
        failures.insert(failures.end(), batchFailures.begin(), batchFailures.end());
        bytes = run.bytesDone();
    });
    m_jobBytesDone += bytes;
    if (!lines.isEmpty())
        m_view.appendChecksums(lines);
    if (total.sum > 0) {
        if (Status added = m_view.byteTotal().add(total.sum); added.failed())
            ReportJobError(added.error());
    }
    if (!failures.empty())
        m_prompter.message(QStringLiteral("Error"), folderFailureText(path, failures),
                           PromptIcon::Error);
    return EntryEnd::Next;
}

void JobRunner::runFile(const std::function<void(EngineContext)> &work)
{
    m_phase = EnginePhase::Working;
    m_positionUnknown = false;
    m_stopNote.clear();
    m_phaseStarted.start();
    m_lastReport.start();
    m_worker.run(work);
    if (m_worker.takeLateStop() && m_stopNote.isEmpty())
        m_view.showStatus(AlreadyDone + QLatin1Char('.'));
    m_stopNote.clear();
}

void JobRunner::enterPhase(EnginePhase phase, int64_t done)
{
    m_phase = phase;
    m_positionUnknown = done == UnknownPosition;
    m_phaseStarted.start();
    m_lastReport.start();
}

void JobRunner::showPhaseTime()
{
    if (m_phase != EnginePhase::Restoring && m_phase != EnginePhase::Flushing)
        return;
    // A phase with positions shows them; only a long wait between two shows the time.
    constexpr qint64 QuietMs = 2000;
    if (!m_positionUnknown && m_lastReport.elapsed() < QuietMs)
        return;
    // The answer to a STOP given in this phase stays readable for a while first.
    constexpr qint64 NoteMs = 5000;
    if (!m_stopNote.isEmpty() && m_noteShown.elapsed() < NoteMs)
        return;
    QString text = phaseText(m_phase) +
                   QStringLiteral(" %1 seconds so far").arg(m_phaseStarted.elapsed() / 1000);
    if (m_positionUnknown)
        text += QStringLiteral(" (no position known)");
    m_view.showStatus(text);
}

void JobRunner::soundTheEnd()
{
    if (m_view.autoTransparency())
        m_view.applyTransparency(m_view.idleTransparency());
    if (m_view.beepOnEnd()) {
        const int hertz = m_view.beepFrequency();
        const int milliseconds = m_view.beepDuration();
        m_view.showStatus(QStringLiteral("Generating %1Hz for %2 seconds...")
                              .arg(hertz)
                              .arg(secondsText(milliseconds)));
        // The tone plays on the worker, so the window goes on repainting and answering
        // while it sounds; the job, and with it the lock, lasts until the tone has ended.
        m_worker.run([&](EngineContext) { m_view.beep(hertz, milliseconds); });
        (void)m_worker.takeLateStop();
    }
    m_view.flash();
}

void JobRunner::ReportJobError(const EngineError &error)
{
    QString text = error.description;
    if (error.number == ErrorNumber::PathFileAccess)
        text += LineBreak + QStringLiteral("Remember that you cannot edit read-only files.");
    m_prompter.message(QStringLiteral("Error"), text, PromptIcon::Error);
}

void JobRunner::EndJob(bool encrypt)
{
    m_view.setLocked(false);
    m_view.showStats(ProgressStatistics::idleDisplay());
    m_view.setTitleTimerRunning(true);
    m_view.showCounter(0, 0);
    m_view.selectMethod(encrypt);
    m_phaseClock.stop();
    m_phase = EnginePhase::Working;
    setState(JobState::Idle);
    // A job the user backed out of, or one the system ended, is no end of work.
    if (!m_view.autoShutDown() || m_interrupted || m_backedOut)
        return;
    if (!m_view.shutDown())
        m_prompter.message(QStringLiteral("Error"),
                           QStringLiteral("Auto Shut Down: the system's shut-down command could "
                                          "not be started, so the computer stays on."),
                           PromptIcon::Error);
}

void JobRunner::pause()
{
    if (m_state != JobState::Running)
        return;
    m_worker.hold();
    setState(JobState::Paused);
    m_prompter.message(QStringLiteral("Paused"), QStringLiteral("Continue?"));
    setState(JobState::Running);
    m_worker.release();
}

void JobRunner::stop()
{
    if (m_state != JobState::Running)
        return;
    m_worker.hold();
    const PromptAnswer answer =
        m_prompter.message(QStringLiteral("STOP"), QStringLiteral("Are you sure you want to Stop?"),
                           PromptIcon::Question, PromptButtons::YesNo);
    if (answer == PromptAnswer::Yes) {
        m_worker.requestStop();
        m_folderStop = true;
        // Past the last block the file is done; the STOP is answered here and cleared.
        const JobWorker::Stage stage = m_worker.stage();
        if (stage == JobWorker::Stage::Restoring || stage == JobWorker::Stage::Flushing ||
            stage == JobWorker::Stage::Finishing) {
            m_stopNote = stage == JobWorker::Stage::Restoring  ? RestoreGoesOn
                         : stage == JobWorker::Stage::Flushing ? FlushGoesOn
                                                               : AlreadyDone;
            m_noteShown.start();
            m_view.showStatus(m_stopNote);
            m_worker.clearStop();
        }
    }
    m_worker.release();
}

void JobRunner::interrupt()
{
    if (!running())
        return;
    m_interrupted = true;
    m_worker.requestStop();
}

void JobRunner::interruptNow()
{
    if (!running())
        return;
    m_interrupted = true;
    m_worker.stopNow();
}

void JobRunner::setState(JobState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void JobRunner::showProgress(int64_t done, int64_t total, JobKind kind)
{
    m_lastReport.start();
    StatsDisplay display =
        m_statistics.UpdateStats(done, total, kind, m_view.minimized(), m_clock.currentDateTime());
    // The restore and the flush count their own bytes; the Status line names the phase.
    if (display.statusLine &&
        (m_phase == EnginePhase::Restoring || m_phase == EnginePhase::Flushing)) {
        // Shortened to the bar and the percentage, so the phase's name fits beside them.
        QString line = *display.statusLine;
        line.replace(QStringLiteral("    "), QStringLiteral(" "));
        line.remove(QStringLiteral(" completed."));
        display.statusLine = phaseText(m_phase) + QLatin1Char(' ') + line;
        // The answer to a STOP given in this phase stays readable for a while first.
        constexpr qint64 NoteMs = 5000;
        if (!m_stopNote.isEmpty() && m_noteShown.elapsed() < NoteMs)
            display.statusLine = m_stopNote;
    }
    m_view.showStats(display);
}

} // namespace obscurion
