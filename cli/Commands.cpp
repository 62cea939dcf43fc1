// SPDX-License-Identifier: GPL-3.0-or-later
#include "Commands.h"

#include "BuildSelfDecryptor.h"
#include "CommandLine.h"
#include "CryptFile.h"
#include "FileChecksum.h"
#include "FileIdentity.h"
#include "FolderWalk.h"
#include "Password.h"
#include "PrintableText.h"
#include "SelfDecryptorImage.h"
#include "ShredFile.h"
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

QString folderRefusal(Command command)
{
    if (command == Command::SelfDecryptor)
        return QStringLiteral("is a folder; a self-decrypting archive holds one file");
    if (command == Command::Unpack)
        return QStringLiteral("is a folder, not a self-decrypting archive");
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

/// Runs the work on every file in turn, a folder's files where -r lets a folder stand for
/// them; a failure goes on with the next file, a stop ends the run, and so does a lost
/// standard output (`outputLost`), which no one reads.
class FileRun
{
public:
    FileRun(const Invocation &in, const FileWork &work, const bool *outputLost,
            const FolderEnd &folderEnd)
        : m_in(in), m_work(work), m_outputLost(outputLost), m_folderEnd(folderEnd),
          m_display(!in.progress                        ? ProgressDisplay::None
                    : isTerminal(StandardStream::Error) ? ProgressDisplay::Bar
                                                        : ProgressDisplay::Lines)
    {
        if (m_display != ProgressDisplay::None && (in.files.size() > 1 || in.recursive))
            m_jobTotal = jobBytes(in);
    }

    int run()
    {
        for (const QString &path : m_in.files) {
            // Shred refuses a link, also one to a folder (ShredFile says so).
            const bool folder = isFolder(path) && !(m_in.command == Command::Shred &&
                                                    FileSystem::native().isSymbolicLink(path));
            if (folder && !m_in.recursive) {
                printFileError(path, folderRefusal(m_in.command));
                m_anyFailed = true;
                continue;
            }
            if (const std::optional<int> end = folder ? walk(path) : one(path))
                return *end;
        }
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

    std::optional<int> walk(const QString &root)
    {
        FolderWalk walk(root);
        for (FolderWalk::Item item = walk.next(); item.step != FolderWalk::Step::End;
             item = walk.next()) {
            switch (item.step) {
            case FolderWalk::Step::File:
                if (const std::optional<int> end = one(item.path))
                    return end;
                break;
            case FolderWalk::Step::SkippedLink:
                printFileError(item.path, QStringLiteral("a symbolic link; skipped"));
                m_anyFailed = true;
                break;
            case FolderWalk::Step::SkippedOther:
                printFileError(item.path, QStringLiteral("not a regular file; skipped"));
                m_anyFailed = true;
                break;
            case FolderWalk::Step::Unreadable:
                printFileError(item.path, item.error.description);
                m_anyFailed = true;
                break;
            case FolderWalk::Step::FolderDone:
                if (m_folderEnd)
                    m_folderEnd(item.path);
                break;
            case FolderWalk::Step::End:
                break;
            }
        }
        return std::nullopt;
    }

    const Invocation &m_in;
    const FileWork &m_work;
    const bool *m_outputLost;
    const FolderEnd &m_folderEnd;
    ProgressDisplay m_display;
    // Made once: a clock and its functions for every file of a large folder cost as much as
    // the file's checksum.
    ProgressOutput m_output = ProgressOutput::standardError();
    TerminalProgress::JobPace m_pace;
    int64_t m_jobTotal = 0;
    int64_t m_jobDone = 0;
    bool m_anyFailed = false;
};

int forEachFile(const Invocation &in, const FileWork &work, const bool *outputLost = nullptr,
                const FolderEnd &folderEnd = {})
{
    return FileRun(in, work, outputLost, folderEnd).run();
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
        pendingOutput += checksumLine(sum.value().text(), path);
        if (pendingOutput.size() >= PendingOutputLimit && !flushOutput()) {
            printError(QStringLiteral("standard output: the checksums cannot be written"));
            outputLost = true;
            return OutcomeKind::Failed;
        }
        return OutcomeKind::Done;
    };
    int status = forEachFile(in, work, &outputLost);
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
        const Outcome<int64_t> shredded = ShredFile(path, noTotal, {progress});
        return reportOutcome(
            path, shredded, progress,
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
