// SPDX-License-Identifier: GPL-3.0-or-later
#include "Commands.h"

#include "BuildSelfDecryptor.h"
#include "CommandLine.h"
#include "CryptFile.h"
#include "FileChecksum.h"
#include "FileIdentity.h"
#include "Password.h"
#include "PrintableText.h"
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

int encrypt(const Invocation &in, const QByteArray &password)
{
    FilesSeen seen;
    return forEachFile(in, [&](const QString &path, TerminalProgress &progress) {
        // A second pass over one file would decrypt it again.
        if (const std::optional<QString> earlier = seen.earlierName(path)) {
            printFileError(path, QStringLiteral("skipped; it is the same file as %1, named "
                                                "earlier in this command")
                                     .arg(printableName(*earlier)));
            return OutcomeKind::Failed;
        }
        const Status status = CryptFile(path, password, {progress});
        return reportOutcome(path, status, progress,
                             QStringLiteral("stopped; the file is as it was"));
    });
}

/// Cuts a password to what the self-decryptor reads, with a warning when that changes it.
QByteArray archivePassword(QByteArray password)
{
    if (password.size() > MaxArchivePasswordLength) {
        printError(QStringLiteral(
            "warning: Password is too long. Self-Decrypting archives cannot have passwords "
            "longer than 254 characters. The password will be truncated."));
        password.truncate(MaxArchivePasswordLength);
    }
    return password;
}

int buildArchives(const Invocation &in, const QByteArray &fullPassword)
{
    const QByteArray password = archivePassword(fullPassword);
    return forEachFile(in, [&](const QString &path, TerminalProgress &progress) {
        CopySide failedFile = CopySide::Source;
        const Status status =
            BuildSelfDecryptor(path, password, selfDecryptorImage(), {progress}, failedFile);
        const QString named =
            status.failed() && failedFile == CopySide::Target ? archivePathFor(path) : path;
        return reportOutcome(named, status, progress,
                             QStringLiteral("stopped; no archive was written"));
    });
}

int unpack(const Invocation &in, const QByteArray &fullPassword)
{
    const QByteArray password = archivePassword(fullPassword);
    return forEachFile(in, [&](const QString &archive, TerminalProgress &progress) {
        UnpackSide side = UnpackSide::Archive;
        const Status status =
            UnpackArchive(archive, in.output, password, selfDecryptorImage(), {progress}, side);
        const QString &named = status.failed() && side == UnpackSide::Output ? in.output : archive;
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
        ShredDetails details;
        const Outcome<int64_t> shredded = ShredFile(path, noTotal, {progress}, details);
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
    default:
        break;
    }

    const PasswordReading password = readPassword(in);
    if (password.interrupted)
        return stoppedStatus();
    if (!password.error.isEmpty()) {
        printError(password.error);
        return ExitStatus::Usage;
    }
    switch (in.command) {
    case Command::Encrypt:
        return encrypt(in, password.codes);
    case Command::SelfDecryptor:
        return buildArchives(in, password.codes);
    case Command::Unpack:
        return unpack(in, password.codes);
    default:
        return ExitStatus::Usage;
    }
}

} // namespace obscurion::cli
