// SPDX-License-Identifier: GPL-3.0-or-later
#include "Commands.h"

#include "BuildSelfDecryptor.h"
#include "CommandLine.h"
#include "CryptBatch.h"
#include "CryptFile.h"
#include "FileChecksum.h"
#include "FileIdentity.h"
#include "Password.h"
#include "PrintableText.h"
#include "RecoverFile.h"
#include "SelfDecryptorImage.h"
#include "ShredFile.h"
#include "StorageFacts.h"
#include "Terminal.h"
#include "TerminalProgress.h"
#include "UnpackArchive.h"

#include <csignal>
#include <functional>

namespace obscurion::cli {

namespace {

void printError(const QString &text)
{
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

/// Runs the work on every file in turn; a failure goes on with the next file, a stop ends
/// the run, and so does a lost standard output (`outputLost`), which no one reads.
int forEachFile(const Invocation &in, const FileWork &work, const bool *outputLost = nullptr)
{
    const ProgressDisplay display = !in.progress                        ? ProgressDisplay::None
                                    : isTerminal(StandardStream::Error) ? ProgressDisplay::Bar
                                                                        : ProgressDisplay::Lines;
    bool anyFailed = false;
    for (const QString &path : in.files) {
        if (interruptSignal() != 0)
            return stoppedStatus();
        if (outputLost && *outputLost)
            return ExitStatus::SomeFailed;
        TerminalProgress progress(display, printableName(path));
        const OutcomeKind outcome = work(path, progress);
        progress.clear();
        if (outcome == OutcomeKind::Stopped)
            return stoppedStatus();
        anyFailed = anyFailed || outcome == OutcomeKind::Failed;
    }
    if (interruptSignal() != 0)
        return stoppedStatus();
    return anyFailed ? ExitStatus::SomeFailed : ExitStatus::Done;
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
    const ProgressDisplay display = !in.progress                        ? ProgressDisplay::None
                                    : isTerminal(StandardStream::Error) ? ProgressDisplay::Bar
                                                                        : ProgressDisplay::Lines;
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
    for (const QString &path : in.files) {
        if (stopped || interruptSignal() != 0) {
            // The files held back are untouched yet: they stay so.
            batch.abandon();
            break;
        }
        if (isPasswordOrigin(path, passwordRead)) {
            anyFailed = true;
            continue;
        }
        // A second pass over one file would decrypt it again.
        if (const std::optional<QString> earlier = seen.earlierName(path)) {
            printFileError(path, QStringLiteral("skipped; it is the same file as %1, named "
                                                "earlier in this command")
                                     .arg(printableName(*earlier)));
            anyFailed = true;
            continue;
        }
        TerminalProgress progress(display, printableName(path));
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
            continue;
        report(batch.finish());
        const Status finished = RecoverFile(path, password, RecoveryChoice::Finish, {progress});
        const OutcomeKind kind =
            reportOutcome(path, finished, progress,
                          QStringLiteral("stopped; its journal still says how far it got"));
        if (kind == OutcomeKind::Done)
            printFileError(path, QStringLiteral("finished an interrupted run"));
        anyFailed = anyFailed || kind == OutcomeKind::Failed;
        stopped = stopped || kind == OutcomeKind::Stopped;
    }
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
    const FileWork work = [&](const QString &path, TerminalProgress &progress) {
        const Outcome<Checksum> sum = FileChecksum(path, noTotal, {progress});
        progress.clear();
        if (const OutcomeKind kind = reportOutcome(path, sum, progress, QStringLiteral("stopped"));
            kind != OutcomeKind::Done)
            return kind;
        if (!writeText(StandardStream::Output, checksumLine(sum.value().text(), path))) {
            printError(QStringLiteral("standard output: the checksums cannot be written"));
            outputLost = true;
            return OutcomeKind::Failed;
        }
        return OutcomeKind::Done;
    };
    return forEachFile(in, work, &outputLost);
}

int shred(const Invocation &in)
{
    NoByteTotal noTotal;
    return forEachFile(in, [&](const QString &path, TerminalProgress &progress) {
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
    });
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
