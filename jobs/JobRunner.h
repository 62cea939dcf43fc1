// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EngineError.h"
#include "JobWorker.h"
#include "ProgressStatistics.h"
#include "StorageFacts.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

#include <atomic>
#include <memory>
#include <optional>

namespace obscurion {

class FilesSeen;
class JobView;
class Prompter;

enum class JobState { Idle, Running, Paused };

/// The password the window starts with, and the one the job's reminder proposes.
inline constexpr char DefaultPassword[] = "Lanterns";

/// What the engines of a job read the clock and the files through, and where the shred job
/// learns what the storage under a file does with an overwrite.
struct JobEnvironment
{
    const Clock &clock = Clock::system();
    FileSystem &files = FileSystem::native();
    std::function<std::optional<StorageFacts>(const QString &path)> storageFacts = storageFactsOf;
};

/// The jobs of the main window's commands: Encrypt/Decrypt or Self-Decrypt, Shred and
/// Checksum over the File List, with Pause, STOP, the common error report and the common
/// end of a job. The runner owns the job state; everything that asks whether a job runs
/// asks it. The engines work on a worker thread; the runner and the view stay on the
/// window thread.
class JobRunner : public QObject
{
    Q_OBJECT

public:
    JobRunner(JobView &view, Prompter &prompter, JobEnvironment environment = {},
              QObject *parent = nullptr);
    ~JobRunner() override;

    JobState state() const { return m_state; }
    bool running() const { return m_state != JobState::Idle; }

    /// The click of Encrypt/Decrypt: the method option picks the file cipher or the
    /// archive builder. Each job returns when it has ended.
    void runCipherJob();
    void runShredJob();
    void runChecksumJob();
    /// The clicks of Pause and STOP; they do nothing while no job runs.
    void pause();
    void stop();
    /// The program is asked to end: the file in work stops as at a STOP (so it is left as
    /// it was), no further entry is processed and the job ends without its end signals or a
    /// shut-down. Does nothing while no job runs.
    void interrupt();
    /// The same for an end that does not wait for the event loop (the session's end on
    /// Windows): returns when the file in work has been put back.
    void interruptNow();
    /// Whether the last job was ended by interrupt().
    bool interrupted() const { return m_interrupted; }

    /// The statistics of the process; they carry over from job to job.
    const ProgressStatistics &statistics() const { return m_statistics; }

signals:
    void stateChanged(JobState state);

private:
    enum class JobType { Cipher, Shred, Checksum };
    enum class EntryEnd { Next, EndJob };

    void runJob(JobType type);
    EntryEnd cipherEntry(const QString &path, bool encrypt, FilesSeen &seen);
    EntryEnd shredEntry(const QString &path);
    EntryEnd checksumEntry(const QString &path);
    EntryEnd fileNotFound(const QString &path, JobType type);
    // A folder on the File List: one entry for all its files.
    EntryEnd folderEntry(const QString &path, JobType type, bool encrypt, FilesSeen &seen);
    QString folderCountLine() const;
    /// Whether the entry is a folder that the job walks.
    static bool standsForFiles(const QString &path, JobType type);
    void countJobBytes();
    /// The password box's text as codes for the engines, after the reminder and the length
    /// check; nothing when the job is to end.
    std::optional<QByteArray> cipherPassword(bool encrypt);
    /// Before the first file changes: one box that lists the files whose old data the
    /// overwrite may not reach, and why. False when the user answers No.
    bool confirmShredWarnings();
    /// Runs one file's engine call on the worker. A STOP belongs to that file: one the engine
    /// did not take (it came after the last block) is cleared when the call ends, so it never
    /// reaches the next file, and the Status line says the file was done.
    void runFile(const std::function<void(EngineContext)> &work);
    bool askForMissingPassword();
    void ReportJobError(const EngineError &error);
    /// Asks whether to finish or undo the interrupted run on the file (or to leave it) and
    /// does what the user chose.
    Status endInterruptedRun(const QString &path, const QByteArray &password);
    void EndJob(bool encrypt);
    void soundTheEnd();
    void setState(JobState state);
    void showProgress(int64_t done, int64_t total, JobKind kind);
    void enterPhase(EnginePhase phase, int64_t done);
    /// Once a second during a job: a phase whose position does not move shows the time it
    /// has taken.
    void showPhaseTime();

    JobView &m_view;
    Prompter &m_prompter;
    const Clock &m_clock;
    ProgressStatistics m_statistics;
    JobWorker m_worker;
    std::function<std::optional<StorageFacts>(const QString &path)> m_storageFacts;
    JobState m_state = JobState::Idle;
    bool m_interrupted = false;
    int64_t m_jobBytesDone = 0;
    /// A STOP given while a folder entry runs: it ends the rest of the folder.
    std::atomic<bool> m_folderStop = false;
    /// The job's bytes, counted beside the job; negative until counted.
    std::shared_ptr<std::atomic<int64_t>> m_jobBytesTotal;
    /// The user backed out of the job (Cancel at the password reminder, No at the shred
    /// warnings): no end of work, so no shut-down.
    bool m_backedOut = false;

    // The phase of the file in work as the window thread last heard of it.
    EnginePhase m_phase = EnginePhase::Working;
    bool m_positionUnknown = false;
    QElapsedTimer m_phaseStarted;
    QElapsedTimer m_lastReport;
    /// What the Status line says of a STOP that came during the restore or the flush.
    QString m_stopNote;
    QElapsedTimer m_noteShown;
    QTimer m_phaseClock;
};

} // namespace obscurion
