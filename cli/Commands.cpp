// SPDX-License-Identifier: GPL-3.0-or-later
#include "Commands.h"

#include "BuildSelfDecryptor.h"
#include "CommandLine.h"
#include "CryptBatch.h"
#include "CryptFile.h"
#include "FileChecksum.h"
#include "FileIdentity.h"
#include "FolderWalk.h"
#include "Password.h"
#include "PrintableText.h"
#include "RecoverFile.h"
#include "SelfDecryptorImage.h"
#include "ShredFile.h"
#include "StorageFacts.h"
#include "Terminal.h"
#include "TerminalProgress.h"
#include "UnpackArchive.h"

#include <algorithm>
#include <csignal>
#include <functional>
#include <optional>

namespace obscurion::cli {

namespace {

/// Checksum lines waiting to be written: many small files would otherwise cost a system call
/// each for their lines.
QString pendingOutput;
constexpr qsizetype PendingOutputLimit = 32 << 10;

/// Writes the lines waiting; false when standard output takes them no more.
bool flushOutput()
{
    if (pendingOutput.isEmpty())
        return true;
    const bool written = writeText(StandardStream::Output, pendingOutput);
    pendingOutput.clear();
    return written;
}

void printError(const QString &text)
{
    // A message comes after the lines of the files before it, as without the waiting lines.
    if (!pendingOutput.isEmpty() && !flushOutput())
        writeText(
            StandardStream::Error,
            QStringLiteral("obscurion-cli: standard output: the checksums cannot be written\n"));
    writeText(StandardStream::Error, QStringLiteral("obscurion-cli: ") + text + QLatin1Char('\n'));
}

void printFileError(const QString &path, const QString &description)
{
    printError(printableName(path) + QStringLiteral(": ") + description);
}

int stoppedStatus()
{
    const int number = interruptSignal();
    return ExitStatus::SignalBase + (number != 0 ? number : SIGINT);
}

using FileWork = std::function<OutcomeKind(const QString &path, TerminalProgress &progress)>;
/// Runs when the walk of a folder has handed out all its files.
using FolderEnd = std::function<void(const QString &folder)>;
/// Told of each file a run will reach, before its turn (for work made ahead).
using Upcoming = std::function<void(const QString &path)>;

QString folderRefusal(Command command)
{
    if (command == Command::SelfDecryptor)
        return QStringLiteral("is a folder; a self-decrypting archive holds one file");
    if (command == Command::Unpack)
        return QStringLiteral("is a folder, not a self-decrypting archive");
    if (command == Command::Recover)
        return QStringLiteral("is a folder; name the files an interrupted run left");
    return QStringLiteral("is a folder; use -r");
}

/// The bytes of all the files the command will work on, for the job's share in the progress.
int64_t jobBytes(const Invocation &in)
{
    int64_t total = 0;
    for (const QString &path : in.files)
        total +=
            in.recursive && isFolder(path) ? summarizeFolder(path).bytes : regularFileSize(path);
    return total;
}

/// Hands each file the command names to `file`, in order: a path as given, or with -r the
/// files of a folder in the walk's order. Refused folders, skipped links and folders that
/// cannot be listed are named on standard error and set `anyFailed`. `file` returns false to
/// end the run.
void forEachTarget(const Invocation &in, bool &anyFailed,
                   const std::function<bool(const QString &path)> &file,
                   const FolderEnd &folderEnd = {}, const Upcoming &upcoming = {})
{
    // Files named on the command line are offered as far ahead as a folder's would be.
    const size_t count = size_t(in.files.size());
    size_t offered = 0;
    for (size_t i = 0; i < count; ++i) {
        const QString &path = in.files[qsizetype(i)];
        for (; upcoming && offered < std::min(count, i + 1 + ChecksumAhead::Files); ++offered)
            upcoming(in.files[qsizetype(offered)]);
        // Shred refuses a link, also one to a folder (ShredFile says so).
        const bool folder = isFolder(path) && !(in.command == Command::Shred &&
                                                FileSystem::native().isSymbolicLink(path));
        if (!folder) {
            if (!file(path))
                return;
            continue;
        }
        if (!in.recursive) {
            printFileError(path, folderRefusal(in.command));
            anyFailed = true;
            continue;
        }
        FolderWalk walk(path);
        if (upcoming)
            walk.lookAhead(ChecksumAhead::Files, upcoming);
        for (FolderWalk::Item item = walk.next(); item.step != FolderWalk::Step::End;
             item = walk.next()) {
            switch (item.step) {
            case FolderWalk::Step::File:
                if (!file(item.path))
                    return;
                break;
            case FolderWalk::Step::SkippedLink:
                printFileError(item.path, QStringLiteral("a symbolic link; skipped"));
                anyFailed = true;
                break;
            case FolderWalk::Step::SkippedOther:
                printFileError(item.path, QStringLiteral("not a regular file; skipped"));
                anyFailed = true;
                break;
            case FolderWalk::Step::Unreadable:
                printFileError(item.path, item.error.description);
                anyFailed = true;
                break;
            case FolderWalk::Step::FolderDone:
                if (folderEnd)
                    folderEnd(item.path);
                break;
            case FolderWalk::Step::End:
                break;
            }
        }
    }
}

ProgressDisplay progressDisplay(const Invocation &in)
{
    return !in.progress                        ? ProgressDisplay::None
           : isTerminal(StandardStream::Error) ? ProgressDisplay::Bar
                                               : ProgressDisplay::Lines;
}

/// The whole job's bytes, counted only where a progress display shows them.
int64_t shownJobBytes(const Invocation &in, ProgressDisplay display)
{
    if (display == ProgressDisplay::None || (in.files.size() <= 1 && !in.recursive))
        return 0;
    return jobBytes(in);
}

/// Runs the work on every file in turn, a folder's files where -r lets a folder stand for
/// them; a failure goes on with the next file, a stop ends the run, and so does a lost
/// standard output (`outputLost`), which no one reads.
class FileRun
{
public:
    FileRun(const Invocation &in, const FileWork &work, const bool *outputLost,
            const FolderEnd &folderEnd, const Upcoming &upcoming)
        : m_in(in), m_work(work), m_outputLost(outputLost), m_folderEnd(folderEnd),
          m_upcoming(upcoming),
          m_display(progressDisplay(in)), m_jobTotal(shownJobBytes(in, m_display))
    {}

    int run()
    {
        std::optional<int> end;
        forEachTarget(
            m_in, m_anyFailed,
            [&](const QString &path) {
                end = one(path);
                return !end;
            },
            m_folderEnd, m_upcoming);
        if (end)
            return *end;
        if (interruptSignal() != 0)
            return stoppedStatus();
        return m_anyFailed ? ExitStatus::SomeFailed : ExitStatus::Done;
    }

private:
    /// The exit status when the run ends with this file.
    std::optional<int> one(const QString &path)
    {
        if (interruptSignal() != 0)
            return stoppedStatus();
        if (m_outputLost && *m_outputLost)
            return ExitStatus::SomeFailed;
        TerminalProgress progress(
            m_display, m_display == ProgressDisplay::None ? QString() : printableName(path),
            m_output);
        progress.setJob(m_jobDone, m_jobTotal, &m_pace);
        const OutcomeKind outcome = m_work(path, progress);
        progress.clear();
        m_jobDone += progress.fileLength();
        if (outcome == OutcomeKind::Stopped)
            return stoppedStatus();
        m_anyFailed = m_anyFailed || outcome == OutcomeKind::Failed;
        return std::nullopt;
    }

    const Invocation &m_in;
    const FileWork &m_work;
    const bool *m_outputLost;
    const FolderEnd &m_folderEnd;
    const Upcoming &m_upcoming;
    const ProgressDisplay m_display;
    // Made once: a clock and its functions for every file of a large folder cost as much as
    // the file's checksum.
    ProgressOutput m_output = ProgressOutput::standardError();
    TerminalProgress::JobPace m_pace;
    const int64_t m_jobTotal;
    int64_t m_jobDone = 0;
    bool m_anyFailed = false;
};

int forEachFile(const Invocation &in, const FileWork &work, const bool *outputLost = nullptr,
                const FolderEnd &folderEnd = {}, const Upcoming &upcoming = {})
{
    return FileRun(in, work, outputLost, folderEnd, upcoming).run();
}

/// Prints a failure or a stop of one file's work and says which it was.
template<typename T>
OutcomeKind reportOutcome(const QString &path, const Outcome<T> &status, TerminalProgress &progress,
                          const QString &whenStopped)
{
    if (status.failed()) {
        progress.clear();
        printFileError(path, status.error().description);
        return OutcomeKind::Failed;
    }
    if (status.wasStopped()) {
        progress.clear();
        printFileError(path, whenStopped);
        return OutcomeKind::Stopped;
    }
    return OutcomeKind::Done;
}

/// Whether `path` is the file the password came from, said on standard error when it is: a
/// command never works on it (encrypted with itself, the password would be lost with it).
bool isPasswordOrigin(const QString &path, const PasswordReading &password)
{
    if (!password.origin || fileIdentity(path) != password.origin)
        return false;
    printFileError(path, QStringLiteral("skipped; it is the file the password is read from"));
    return true;
}

/// Prints what a file's work came to; the kinds as forEachFile counts them.
OutcomeKind reportCrypt(const QString &path, const Status &status)
{
    if (status.failed()) {
        printFileError(path, status.error().description);
        return OutcomeKind::Failed;
    }
    if (status.wasStopped()) {
        printFileError(path, QStringLiteral("stopped; the file is as it was"));
        return OutcomeKind::Stopped;
    }
    return OutcomeKind::Done;
}

int encrypt(const Invocation &in, const PasswordReading &passwordRead)
{
    const QByteArray &password = passwordRead.codes;
    const ProgressDisplay display = progressDisplay(in);
    const ProgressOutput output = ProgressOutput::standardError();
    TerminalProgress::JobPace pace;
    const int64_t jobTotal = shownJobBytes(in, display);
    int64_t jobDone = 0;
    FilesSeen seen;
    ProgressObserver quiet;
    // Small files share one journal and one flush; their results come with their batch.
    CryptBatch batch(password, {quiet});
    bool anyFailed = false;
    bool stopped = false;
    auto report = [&](const std::vector<CryptBatch::Done> &done) {
        for (const CryptBatch::Done &d : done) {
            const OutcomeKind kind = reportCrypt(d.path, d.status);
            anyFailed = anyFailed || kind == OutcomeKind::Failed;
            stopped = stopped || kind == OutcomeKind::Stopped;
        }
    };
    forEachTarget(in, anyFailed, [&](const QString &path) {
        if (stopped || interruptSignal() != 0) {
            // The files held back are untouched yet: they stay so.
            batch.abandon();
            return false;
        }
        if (isPasswordOrigin(path, passwordRead)) {
            anyFailed = true;
            return true;
        }
        // A second pass over one file would decrypt it again.
        if (const std::optional<QString> earlier = seen.earlierName(path)) {
            printFileError(path, QStringLiteral("skipped; it is the same file as %1, named "
                                                "earlier in this command")
                                     .arg(printableName(*earlier)));
            anyFailed = true;
            return true;
        }
        TerminalProgress progress(
            display, display == ProgressDisplay::None ? QString() : printableName(path), output);
        progress.setJob(jobDone, jobTotal, &pace);
        if (jobTotal > 0)
            jobDone += regularFileSize(path);
        std::vector<CryptBatch::Done> done = batch.add(path, progress);
        progress.clear();
        // A run cut off earlier is finished first; only the next command reverses it.
        const bool interrupted = !done.empty() && done.back().path == path &&
                                 done.back().status.failed() &&
                                 done.back().status.error().number == ErrorNumber::InterruptedRun;
        if (interrupted)
            done.pop_back();
        report(done);
        if (!interrupted)
            return true;
        report(batch.finish());
        const Status finished = RecoverFile(path, password, RecoveryChoice::Finish, {progress});
        const OutcomeKind kind =
            reportOutcome(path, finished, progress,
                          QStringLiteral("stopped; its journal still says how far it got"));
        if (kind == OutcomeKind::Done)
            printFileError(path, QStringLiteral("finished an interrupted run"));
        anyFailed = anyFailed || kind == OutcomeKind::Failed;
        stopped = stopped || kind == OutcomeKind::Stopped;
        return true;
    });
    report(batch.finish());
    if (stopped || interruptSignal() != 0)
        return stoppedStatus();
    return anyFailed ? ExitStatus::SomeFailed : ExitStatus::Done;
}

int recover(const Invocation &in, const PasswordReading &passwordRead)
{
    const QByteArray &password = passwordRead.codes;
    const RecoveryChoice choice = in.undo ? RecoveryChoice::Undo : RecoveryChoice::Finish;
    return forEachFile(in, [&](const QString &path, TerminalProgress &progress) {
        if (isPasswordOrigin(path, passwordRead))
            return OutcomeKind::Failed;
        const Status status = RecoverFile(path, password, choice, {progress});
        return reportOutcome(path, status, progress,
                             QStringLiteral("stopped; its journal still says how far it got"));
    });
}

int listInterruptedRuns()
{
    bool written = true;
    for (const InterruptedRun &run : findInterruptedRuns(FileSystem::native(), journalFolder()))
        for (const JournalEntry &entry : run.record.entries)
            written =
                writeText(StandardStream::Output, printableName(entry.path) + QLatin1Char('\n')) &&
                written;
    if (written)
        return ExitStatus::Done;
    printError(QStringLiteral("standard output: the list cannot be written"));
    return ExitStatus::SomeFailed;
}

/// Cuts a password to what the self-decryptor reads, with a warning when that changes it.
QByteArray archivePassword(QByteArray password)
{
    if (password.size() > MaxArchivePasswordLength) {
        printError(QStringLiteral("warning: ") + longArchivePasswordText());
        password.truncate(MaxArchivePasswordLength);
    }
    return password;
}

int buildArchives(const Invocation &in, const PasswordReading &passwordRead)
{
    const Result<QByteArray> checked = checkedArchivePassword(archivePassword(passwordRead.codes));
    if (!checked.ok()) {
        printError(checked.error().description);
        return ExitStatus::Usage;
    }
    const QByteArray &password = checked.value();
    return forEachFile(in, [&](const QString &path, TerminalProgress &progress) {
        if (isPasswordOrigin(path, passwordRead))
            return OutcomeKind::Failed;
        CopySide failedFile = CopySide::Source;
        const Status status =
            BuildSelfDecryptor(path, password, selfDecryptorImage(), {progress}, failedFile);
        const QString named =
            status.failed() && failedFile == CopySide::Target ? archivePathFor(path) : path;
        return reportOutcome(named, status, progress,
                             QStringLiteral("stopped; no archive was written"));
    });
}

/// `-o -`: the plain file goes to standard output as it is decrypted. A stream cannot be
/// taken back, so a failure midway leaves what was written, and the error says so.
OutcomeKind unpackToStandardOutput(const QString &archive, const QByteArray &password,
                                   TerminalProgress &progress)
{
    if (const std::optional<FileIdentity> out = standardStreamIdentity(StandardStream::Output);
        out && out == fileIdentity(archive)) {
        printFileError(archive, QStringLiteral("standard output is the archive itself; nothing "
                                               "was written"));
        return OutcomeKind::Failed;
    }
    int64_t written = 0;
    QString writeError;
    const ByteSink toOutput = [&](std::span<const uint8_t> data) -> Status {
        if (!writeBytes(StandardStream::Output, reinterpret_cast<const char *>(data.data()),
                        qsizetype(data.size()), writeError))
            return EngineError{ErrorNumber::DeviceIo, writeError};
        written += int64_t(data.size());
        return {};
    };
    UnpackSide side = UnpackSide::Archive;
    const Status status =
        UnpackArchive(archive, toOutput, password, selfDecryptorImage(), {progress}, side);
    const QString incomplete = written > 0
                                   ? QStringLiteral("; what standard output received is incomplete")
                                   : QStringLiteral("; nothing was written");
    if (status.failed()) {
        progress.clear();
        printFileError(side == UnpackSide::Output ? QStringLiteral("standard output") : archive,
                       status.error().description + incomplete);
        return OutcomeKind::Failed;
    }
    if (status.wasStopped()) {
        progress.clear();
        printFileError(archive, QStringLiteral("stopped") + incomplete);
        return OutcomeKind::Stopped;
    }
    return OutcomeKind::Done;
}

/// `-o -` onto a terminal would show the plain bytes there; said before the password is
/// asked for.
bool refusesTerminalOutput(const Invocation &in)
{
    if (in.command != Command::Unpack || in.output != QLatin1String("-") ||
        !isTerminal(StandardStream::Output))
        return false;
    printError(QStringLiteral("-o - writes the plain file to standard output, which is a "
                              "terminal; redirect it to a file or a program"));
    return true;
}

int unpack(const Invocation &in, const PasswordReading &passwordRead)
{
    const QByteArray password = archivePassword(passwordRead.codes);
    return forEachFile(in, [&](const QString &archive, TerminalProgress &progress) {
        if (isPasswordOrigin(archive, passwordRead))
            return OutcomeKind::Failed;
        if (in.output == QLatin1String("-"))
            return unpackToStandardOutput(archive, password, progress);
        if (isPasswordOrigin(in.output, passwordRead))
            return OutcomeKind::Failed;
        UnpackSide side = UnpackSide::Archive;
        Status status =
            UnpackArchive(archive, in.output, password, selfDecryptorImage(), {progress}, side);
        const QString &named = status.failed() && side == UnpackSide::Output ? in.output : archive;
        // /dev/stdout and its kind are links: say what reaches standard output.
        if (status.failed() && side == UnpackSide::Output &&
            standardStreamIdentity(StandardStream::Output) == fileIdentity(in.output))
            status = EngineError{status.error().number,
                                 status.error().description +
                                     QStringLiteral("; -o - writes to standard output")};
        return reportOutcome(named, status, progress,
                             QStringLiteral("stopped; nothing was written"));
    });
}

int checksum(const Invocation &in)
{
    NoByteTotal noTotal;
    bool outputLost = false;
    ChecksumAhead ahead;
    const FileWork work = [&](const QString &path, TerminalProgress &progress) {
        const Outcome<Checksum> sum = ahead.checksum(path, noTotal, {progress});
        progress.clear();
        if (const OutcomeKind kind = reportOutcome(path, sum, progress, QStringLiteral("stopped"));
            kind != OutcomeKind::Done)
            return kind;
        pendingOutput += checksumLine(sum.value().text(), path);
        if (pendingOutput.size() >= PendingOutputLimit && !flushOutput()) {
            printError(QStringLiteral("standard output: the checksums cannot be written"));
            outputLost = true;
            return OutcomeKind::Failed;
        }
        return OutcomeKind::Done;
    };
    int status = forEachFile(in, work, &outputLost, {},
                             [&](const QString &path) { ahead.offer(path); });
    if (!flushOutput()) {
        printError(QStringLiteral("standard output: the checksums cannot be written"));
        status = std::max(status, int(ExitStatus::SomeFailed));
    }
    return status;
}

/// The files the folders among the paths hold, when there are folders to walk.
std::optional<int64_t> filesInFolders(const Invocation &in)
{
    std::optional<int64_t> files;
    for (const QString &path : in.files) {
        // A link is not shredded; ShredFile says so, and no folder behind it is walked.
        if (!in.recursive || !isFolder(path) || FileSystem::native().isSymbolicLink(path))
            continue;
        files = files.value_or(0) + summarizeFolder(path).files;
    }
    return files;
}

int shred(const Invocation &in)
{
    // What the folders hold is said before anything is changed.
    if (const std::optional<int64_t> files = filesInFolders(in))
        printError(QStringLiteral("the folders given hold %1 file%2 to shred")
                       .arg(*files)
                       .arg(*files == 1 ? QString() : QStringLiteral("s")));
    NoByteTotal noTotal;
    const FileWork work = [&](const QString &path, TerminalProgress &progress) {
        // Said before the first byte changes, so the user can still keep the file.
        if (const std::optional<StorageFacts> facts = storageFactsOf(path)) {
            if (const QStringList why = overwriteWarnings(*facts); !why.isEmpty()) {
                const QString reasons = why.join(QStringLiteral("; "));
                if (in.refuseUnsafe) {
                    printFileError(path, QStringLiteral("skipped; the overwrite may not reach "
                                                        "the old data: ") +
                                             reasons);
                    return OutcomeKind::Failed;
                }
                printFileError(path, QStringLiteral("warning: the overwrite may not reach the "
                                                    "old data: ") +
                                         reasons);
            }
        }
        // Taken before the file is gone: its journal has nothing left to finish after.
        const std::optional<PendingRun> pending = pendingRunOf(path);
        ShredDetails details;
        const Outcome<int64_t> shredded = ShredFile(path, noTotal, {progress}, details);
        if (pending && shredded.ok())
            (void)forgetPendingRun(*pending);
        // A file left behind is named by the name it has now.
        return reportOutcome(
            shredded.failed() && details.overwritten ? details.nameNow : path, shredded, progress,
            QStringLiteral("stopped; the file was deleted, only partly overwritten"));
    };
    // A folder that still holds something (a link, a file that failed) stays.
    const FolderEnd removeIfEmpty = [](const QString &folder) { (void)removeEmptyFolder(folder); };
    return forEachFile(in, work, nullptr, removeIfEmpty);
}

} // namespace

int runCommandLine(const QStringList &arguments)
{
    const ParsedCommandLine parsed = parseCommandLine(arguments);
    const Invocation &in = parsed.invocation;
    if (in.help || in.version) {
        // Text that no one receives is a failure, as for the checksums.
        if (writeText(StandardStream::Output, in.help ? usageText() : versionText()))
            return ExitStatus::Done;
        printError(QStringLiteral("standard output: the text cannot be written"));
        return ExitStatus::SomeFailed;
    }
    if (!parsed.error.isEmpty()) {
        printError(parsed.error + QStringLiteral(" (see obscurion-cli --help)"));
        return ExitStatus::Usage;
    }

    switch (in.command) {
    case Command::Checksum:
        return checksum(in);
    case Command::Shred:
        return shred(in);
    case Command::Recover:
        if (in.listRuns)
            return listInterruptedRuns();
        break;
    default:
        break;
    }

    if (refusesTerminalOutput(in))
        return ExitStatus::Usage;
    const PasswordReading password = readPassword(in);
    if (password.interrupted)
        return stoppedStatus();
    if (!password.error.isEmpty()) {
        printError(password.error);
        return ExitStatus::Usage;
    }
    switch (in.command) {
    case Command::Encrypt:
        return encrypt(in, password);
    case Command::SelfDecryptor:
        return buildArchives(in, password);
    case Command::Unpack:
        return unpack(in, password);
    case Command::Recover:
        return recover(in, password);
    default:
        return ExitStatus::Usage;
    }
}

} // namespace obscurion::cli
