// SPDX-License-Identifier: GPL-3.0-or-later
// Drives the built obscurion-cli as a user's script would.
#include "BuildSelfDecryptor.h"
#include "CryptFile.h"
#include "EngineFakes.h"
#include "OtherNames.h"
#include "SelfDecryptorImage.h"
#include "StorageFacts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace obscurion;
using namespace obscurion::testing;

namespace {

// What one finished run left behind. The exit code stays -1 when the program could not be started
// or was ended by a signal, so a comparison with a real exit code (0 to 255) fails instead of
// passing by accident.
struct Run
{
    int exitCode = -1;
    // Standard output alone after run(); after runOnTerminal() it holds whatever the terminal
    // showed, error messages and prompts included, because the three streams are then one
    // terminal.
    QByteArray out;
    // Stays empty after runOnTerminal(), so tests on a terminal look for messages in out.
    QByteArray err;
};

// Makes the expected bytes for a test: the plain bytes go to the scratch path, CryptFile encrypts
// that file in place within the test process, and the result is read back. Comparing the tool's
// file with this shows that the tool writes just what the engine does. The scratch file stays in
// the folder, so a later listing would contain it.
QByteArray encryptedCopy(const QByteArray &plain, const QByteArray &password,
                         const QString &scratch)
{
    // Failure is reported as an empty array. That differs from the encryption of non-empty input,
    // so the caller's comparison fails; for empty input the two look alike.
    if (!writeAll(scratch, plain))
        return {};
    ProgressObserver quiet;
    if (!CryptFile(scratch, password, {quiet}).ok())
        return {};
    return readAll(scratch);
}

// The self-decryptor's program bytes, copied into a QByteArray so that they can be compared with
// the first PayloadOffset bytes of an archive or changed without touching the image.
QByteArray stubBytes()
{
    const std::span<const uint8_t> stub = selfDecryptorImage();
    return QByteArray(reinterpret_cast<const char *>(stub.data()), qsizetype(stub.size()));
}

/// Whether every byte of the file is zero, read in large chunks.
bool allZero(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // 16 << 20 is 16,777,216 bytes, so a file of 1 GiB takes 64 reads.
    const qint64 chunk = qint64(16) << 20;
    std::unique_ptr<char[]> buffer(new char[chunk]);
    // The trailing parentheses make new fill this array with zeros, and the comparison relies on
    // that. The buffer above is left unset, which does no harm because just the bytes read into it
    // are looked at.
    std::unique_ptr<char[]> zeros(new char[chunk]());
    for (;;) {
        const qint64 n = f.read(buffer.get(), chunk);
        // A read error counts as "not zero", as a failed open does, so a test that asserts zeros
        // fails rather than passes on a file it could not read.
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        // Just the n bytes of this read are compared. The last read is usually shorter than the
        // chunk, and the rest of the buffer still holds older bytes.
        if (std::memcmp(buffer.get(), zeros.get(), size_t(n)) != 0)
            return false;
    }
}

/// What the process has read so far (Linux's account of its reads).
qint64 bytesRead(qint64 pid)
{
    // The rchar figure counts the bytes that read calls returned, whether they came from the disk
    // or the page cache, and includes what the process read while starting. Callers therefore wait
    // for many megabytes before they take it as a sign that the tool is inside a big file. It is
    // -1 when the account cannot be read, which a waiting loop sees as "not yet".
    QFile io(QStringLiteral("/proc/%1/io").arg(pid));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        // The prefix is 7 characters long, so "rchar: 1024" gives 1024.
        if (line.startsWith("rchar: "))
            return line.mid(7).toLongLong();
    }
    return -1;
}

/// Waits until the process has its handler for the signal in place (Linux's account of the
/// signals it catches).
bool waitUntilCatching(qint64 pid, int signal)
{
    QElapsedTimer waited;
    waited.start();
    // Polls for at most 30 seconds. A status file that cannot be opened ends the wait at once,
    // since a process that has gone will not install a handler any more.
    while (waited.elapsed() < 30000) {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray &line : status.readAll().split('\n')) {
            // SigCgt is a hexadecimal mask in which signal n has bit n - 1. For SIGINT, which is
            // 2, a mask of 4002 shifted right by 1 is 2001, whose lowest bit is set, so the
            // handler is there.
            if (line.startsWith("SigCgt:") &&
                (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1)
                return true;
        }
        QThread::msleep(5);
    }
    return false;
}

// Looks at the first 4096 bytes, enough to tell whether work on a file of zeros has begun without
// reading a gigabyte. A file that cannot be opened counts as zero, and so does an empty one; where
// a test asserts zeros, it needs another check that the file exists.
bool headIsZero(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return true;
    const QByteArray head = f.read(4096);
    return head.count('\0') == head.size();
}

/// Runs the tool in `folder` with a terminal of its own on all three streams, as a person
/// at a terminal runs it; `typed` is typed (then Enter) once it asks for a password. What
/// the terminal showed goes to `out`.
Run runOnTerminal(const QString &folder, const QStringList &arguments, const QByteArray &typed)
{
    // The argument bytes live in words and argv merely points into them, so words must be complete
    // before the pointers are taken and must stay unchanged until execv. This is prepared before
    // the fork, which leaves the child nothing but system calls to make.
    std::vector<QByteArray> words = {QByteArray(OBSCURION_CLI)};
    for (const QString &argument : arguments)
        words.push_back(argument.toUtf8());
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    const QByteArray where = QFile::encodeName(folder);

    Run result;
    int terminal = -1;
    // forkpty gives the child a new terminal as its controlling terminal and as its standard
    // input, output and error, and gives this process the other end in terminal. The null
    // arguments leave the terminal's name unasked and its settings and size at their defaults.
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0)
        return result;
    // The child must not return into the test framework, of which it is a copy. If the folder or
    // the program cannot be used it leaves through _exit, which runs no exit handlers and writes
    // out no copied buffers; 127 is also the shell's code for a command that was not found.
    if (child == 0) {
        if (::chdir(where.constData()) == 0)
            ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // With nothing to type the question counts as answered, so a prompt that appears anyway gets
    // no reply and shows up in out.
    bool answered = typed.isEmpty();
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 60000) {
        // Waits at most 100 ms at a time, so the limit of 60 seconds is still looked at while the
        // tool is silent.
        pollfd ready{terminal, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0)
            continue;
        char chunk[4096];
        const ssize_t n = ::read(terminal, chunk, sizeof chunk);
        // On Linux, reading this end after the last user of the terminal has closed it fails with
        // an error instead of returning 0, so a negative result is the ordinary end here.
        if (n <= 0)
            break; // the tool has gone and closed its side
        result.out.append(chunk, n);
        // The search covers the output gathered so far, not the latest chunk alone, because the
        // prompt may arrive split over two reads.
        if (!answered && result.out.contains("Password: ")) {
            // The Enter key sends a carriage return; the terminal's usual input settings turn it
            // into the newline that ends the line.
            const QByteArray line = typed + '\r';
            // A terminal may take fewer bytes than offered, which matters for passwords of several
            // thousand characters, so the loop continues from the first byte not yet taken.
            for (qsizetype put = 0; put < line.size();) {
                const ssize_t w =
                    ::write(terminal, line.constData() + put, size_t(line.size() - put));
                if (w <= 0)
                    break;
                put += w;
            }
            answered = true;
        }
    }
    ::close(terminal);
    // The terminal is closed before this wait. That hangs it up, so a tool still running after the
    // time limit is sent SIGHUP; waitpid itself has no limit. A tool that ended by a signal leaves
    // the exit code at -1.
    int status = 0;
    if (::waitpid(child, &status, 0) == child && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

} // namespace

// Each test starts the built program in a fresh temporary folder and compares its exit code, its
// output and the files left behind. Qt Test calls init() before and cleanup() after each test
// function, and for each row of its _data function, so no state passes between rows. The exit
// codes follow one pattern: 0 when the work was done, 1 when a file or an output failed or was
// skipped, 2 when the command line or password was refused before a file was touched, and 128 plus
// the signal number after an interrupt.
class TestCli : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    // The test process keeps its own current folder and so needs full paths. The tool runs inside
    // the temporary folder and mostly gets bare names, which is why the expected messages say "f"
    // and not a long path.
    QString path(const QString &name) const { return m_dir->filePath(name); }

    // Runs a program to its end with the temporary folder as working directory and the input on a
    // pipe. Other programs than the tool can be started too: the shell, setpriv and prlimit get
    // the tool's path among their arguments and start it under changed conditions.
    Run run(const QStringList &arguments, const QByteArray &input = {},
            const QString &program = QStringLiteral(OBSCURION_CLI))
    {
        QProcess process;
        process.setWorkingDirectory(m_dir->path());
        process.start(program, arguments);
        Run result;
        // The result is returned with its exit code still -1.
        if (!process.waitForStarted())
            return result;
        process.write(input);
        // The channel closes after the bytes queued above have been written. A tool that reads
        // standard input then meets its end; with the channel left open it would wait for more.
        process.closeWriteChannel();
        process.waitForFinished(300000);
        // After a crash or a fatal signal there is no exit code to take, and -1 remains.
        if (process.exitStatus() == QProcess::NormalExit)
            result.exitCode = process.exitCode();
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }

    /// Runs a shell script in the folder, with the tool's path in $CLI: for byte names and
    /// redirections that QProcess cannot express.
    Run runShell(const QByteArray &script, const QByteArray &input = {})
    {
        // Both markers are replaced in one call, so a percent sign inside the script is not
        // mistaken for a marker. Scripts should be plain ASCII: a byte above 127 would become a
        // character and then be encoded as two bytes, so such names are built inside the script
        // with printf and octal escapes.
        return run({QStringLiteral("-c"),
                    QString::fromLatin1("CLI='%1'; %2")
                        .arg(QStringLiteral(OBSCURION_CLI), QString::fromLatin1(script))},
                   input, QStringLiteral("/bin/sh"));
    }

    /// Creates a file whose name is the bytes given, in the folder.
    bool writeRaw(const QByteArray &name, const QByteArray &contents)
    {
        // The path is put together as bytes and handed to open directly, since a name such as
        // "\xff" is not valid UTF-8 and would not survive a trip through QString.
        const QByteArray full = QFile::encodeName(m_dir->path()) + '/' + name;
        const int fd = ::open(full.constData(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        if (fd < 0)
            return false;
        // One write call must take the whole contents; a short write is reported as failure. That
        // suits the few bytes the tests store this way.
        const bool written =
            ::write(fd, contents.constData(), size_t(contents.size())) == ssize_t(contents.size());
        // close stands first in the condition so that the descriptor is closed even when the write
        // failed.
        return ::close(fd) == 0 && written;
    }

    /// Removes a file whose name Qt cannot spell, so the temporary folder can go.
    void removeRaw(const QByteArray &name)
    {
        ::unlink((QFile::encodeName(m_dir->path()) + '/' + name).constData());
    }

    // Uses lstat, so a symbolic link counts as existing even when its target does not.
    bool rawExists(const QByteArray &name) const
    {
        struct stat st
        {};
        return ::lstat((QFile::encodeName(m_dir->path()) + '/' + name).constData(), &st) == 0;
    }

    /// Runs the tool as the unprivileged user "nobody".
    Run runAsNobody(const QStringList &arguments)
    {
        // setpriv changes the user and group and then becomes the tool. The supplementary groups
        // must be dropped as well, or the tool would keep access through the groups of the user
        // who runs the tests. Changing the user needs privileges, so a caller has to try it first
        // and skip the test if it fails.
        QStringList all = {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                           QStringLiteral("--clear-groups"), QStringLiteral(OBSCURION_CLI)};
        return run(all + arguments, {}, QStringLiteral("setpriv"));
    }

    // With the default contents the password is "Lanterns", because one line end is dropped. A
    // failed QVERIFY here marks the test as failed but returns from this helper alone; the calling
    // test goes on.
    void writePasswordFile(const QByteArray &password = "Lanterns\n")
    {
        QVERIFY(writeAll(path(QStringLiteral("pw")), password));
    }

    /// d/a, d/sub/b, d/\xff (files), d/empty (a folder), d/sub/tofile and d/tofolder
    /// (links), and the journal of an interrupted run.
    void makeFolderTree()
    {
        QVERIFY(QDir(m_dir->path()).mkpath("d/sub"));
        QVERIFY(QDir(m_dir->path()).mkpath("d/empty/inner"));
        QVERIFY(writeAll(path("d/a"), "\x01\x02\x03\x04"));
        // The length is given because the bytes contain a zero, at which a plain string literal
        // would be taken to end after two bytes.
        QVERIFY(writeAll(path("d/sub/b"), QByteArray("\xff\x10\x00\x0a", 4)));
        // A test that leaves this file in place has to call removeRaw() at its end.
        QVERIFY(writeRaw("d/\xff", "\x01"));
        // The name marks it as the journal for d/a. The folder tests expect the tool to pass over
        // it: no checksum line, no encryption and no shredding.
        QVERIFY(writeAll(path("d/.a.obscurion-journal"), "journal"));
        // A link's target is looked up from the link's own folder, so "../a" in d/sub means d/a,
        // and "sub" in d means d/sub.
        QVERIFY(QFile::link("../a", path("d/sub/tofile")));
        QVERIFY(QFile::link("sub", path("d/tofolder")));
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    // Destroying the object removes the folder with its contents, before the next row gets a new
    // one.
    void cleanup() { m_dir.reset(); }

    // Each row gives a command line, the bytes on standard input and the exact error text. The
    // hint to --help follows mistakes in the form of the command; messages about the password
    // itself or its file come without it.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("error");
        const QByteArray see = " (see obscurion-cli --help)\n";
        QTest::newRow("no command")
            << QStringList() << QByteArray() << "obscurion-cli: no command given" + see;
        QTest::newRow("unknown command") << QStringList{"frobnicate", "f"} << QByteArray()
                                         << "obscurion-cli: unknown command 'frobnicate'" + see;
        QTest::newRow("unknown option")
            << QStringList{"encrypt", "--password-file", "pw", "--fast", "f"} << QByteArray()
            << "obscurion-cli: unknown option '--fast'" + see;
        // Standard input does hold a password here, so the refusal comes from the two options
        // together and not from a missing password.
        QTest::newRow("both password options")
            << QStringList{"encrypt", "--password-file", "pw", "--password-stdin", "f"}
            << QByteArray("x")
            << "obscurion-cli: --password-file and --password-stdin cannot be used together" + see;
        QTest::newRow("no files") << QStringList{"encrypt", "--password-file", "pw"} << QByteArray()
                                  << "obscurion-cli: no files given" + see;
        QTest::newRow("shred without --yes")
            << QStringList{"shred", "f"} << QByteArray()
            << "obscurion-cli: shred destroys the files; add --yes to confirm" + see;
        QTest::newRow("password for checksum")
            << QStringList{"checksum", "--password-stdin", "f"} << QByteArray("x")
            << "obscurion-cli: this command takes no password" + see;
        QTest::newRow("unpack without -o")
            << QStringList{"unpack", "--password-file", "pw", "f"} << QByteArray()
            << "obscurion-cli: unpack needs -o OUTPUT" + see;
        // The option stands last, so no word is left to be its value; the "f" before it does not
        // count.
        QTest::newRow("password file without a name")
            << QStringList{"encrypt", "f", "--password-file"} << QByteArray()
            << "obscurion-cli: --password-file needs a value" + see;
        // run() connects standard input to a pipe, so the tool cannot prompt. The password waiting
        // in the pipe must not be used either, because --password-stdin was not given.
        QTest::newRow("no password, standard input not a terminal")
            << QStringList{"encrypt", "f"} << QByteArray("Lanterns\n")
            << QByteArray("obscurion-cli: no password given and standard input is not a "
                          "terminal; use --password-file FILE or --password-stdin\n");
        // The single newline is the line end and is dropped, which leaves nothing.
        QTest::newRow("empty password on standard input")
            << QStringList{"encrypt", "--password-stdin", "f"} << QByteArray("\n")
            << QByteArray("obscurion-cli: the password is empty\n");
        QTest::newRow("empty password file")
            << QStringList{"sfx", "--password-file", "empty", "f"} << QByteArray()
            << QByteArray("obscurion-cli: the password is empty\n");
        QTest::newRow("-r for sfx")
            << QStringList{"sfx", "-r", "--password-file", "pw", "f"} << QByteArray()
            << "obscurion-cli: -r belongs to the encrypt, checksum and shred commands" + see;
        QTest::newRow("missing password file")
            << QStringList{"encrypt", "--password-file", "absent", "f"} << QByteArray()
            << QByteArray("obscurion-cli: absent: No such file or directory\n");
    }

    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, error);
        writePasswordFile();
        // Not an empty file: it holds one CRLF line end, which is dropped before the password is
        // found to be empty.
        QVERIFY(writeAll(path("empty"), "\r\n"));
        QVERIFY(writeAll(path("f"), "plain text"));
        const Run r = run(arguments, input);
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.err, error);
        QCOMPARE(r.out, QByteArray());
        QCOMPARE(readAll(path("f")), QByteArray("plain text"));
        // The files are pw, empty and f, all made by the test. A fourth would be an archive or
        // other output that a refused command left behind.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files).size(), 3);
    }

    void helpAndVersion()
    {
        const Run version = run({"--version"});
        QCOMPARE(version.exitCode, 0);
        QVERIFY(version.out.startsWith("obscurion-cli ")); // the number: tst_version
        // --help wins over the command before it: no complaint about the missing password or
        // files, and exit code 0.
        const Run help = run({"encrypt", "--help"});
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.contains("obscurion-cli unpack   [PW] ARCHIVE -o OUTPUT"));
        QVERIFY(help.out.contains("--password-file FILE | --password-stdin"));
    }

    // Four commands, each with a missing name and with a folder, make eight rows. The text for a
    // folder differs for sfx, which has no -r to offer because its archive holds one file.
    void badFilesAreReportedAndTheRestIsDone_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("bad");
        QTest::addColumn<QByteArray>("description");
        for (const char *command : {"encrypt", "sfx", "checksum", "shred"}) {
            QTest::addRow("%s, missing file", command)
                << QString(command) << "missing" << QByteArray("No such file or directory");
            QTest::addRow("%s, folder", command)
                << QString(command) << "folder"
                << QByteArray(QByteArrayView(command) == "sfx"
                                  ? "is a folder; a self-decrypting archive holds one file"
                                  : "is a folder; use -r");
        }
    }

    void badFilesAreReportedAndTheRestIsDone()
    {
        QFETCH(QString, command);
        QFETCH(QString, bad);
        QFETCH(QByteArray, description);
        writePasswordFile();
        QVERIFY(QDir(m_dir->path()).mkdir("folder"));
        // Four bytes make one checksum group, which the checksum command prints as 1/2/3/4.
        const QByteArray plain("\x01\x02\x03\x04", 4);
        QVERIFY(writeAll(path("first"), plain));
        QVERIFY(writeAll(path("last"), plain));

        QStringList arguments{command};
        if (command == "encrypt" || command == "sfx")
            arguments << "--password-file"
                      << "pw";
        if (command == "shred")
            arguments << "--yes";
        // The bad name stands between two good ones, so the state of "last" shows whether the tool
        // went on after the error, and "first" whether the earlier work was kept.
        const Run r = run(arguments << "first" << bad << "last");
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, "obscurion-cli: " + bad.toUtf8() + ": " + description + "\n");

        QVERIFY(QFileInfo(path("folder")).isDir());
        if (command == "encrypt") {
            // Both files have the same contents and password, and the encryption depends on
            // nothing else, so one expected value serves for both.
            const QByteArray expected = encryptedCopy(plain, "Lanterns", path("copy"));
            QCOMPARE(readAll(path("first")), expected);
            QCOMPARE(readAll(path("last")), expected);
        } else if (command == "sfx") {
            // An archive is the self-decryptor followed by the encrypted file, which is as long as
            // the plain one: here 4 bytes after PayloadOffset.
            QCOMPARE(QFileInfo(path("first.exe")).size(), PayloadOffset + 4);
            QCOMPARE(QFileInfo(path("last.exe")).size(), PayloadOffset + 4);
            QVERIFY(!QFileInfo::exists(path(bad + ".exe")));
        } else if (command == "checksum") {
            QCOMPARE(r.out, QByteArray("1/2/3/4 <- first\n1/2/3/4 <- last\n"));
        } else {
            QVERIFY(!QFileInfo::exists(path("first")));
            QVERIFY(!QFileInfo::exists(path("last")));
        }
    }

    void readOnlyFilesAreLeftAlone()
    {
        writePasswordFile();
        const QByteArray plain = patternBytes(1000);
        QVERIFY(writeAll(path("locked"), plain));
        // Root may write a file whatever its permission bits say, so the test uses the immutable
        // flag, which stops root too. The error is then "Operation not permitted" and not
        // "Permission denied".
        ImmutableFile locked(path("locked"));
        if (!locked.ok())
            QSKIP("chattr +i is not available here, so no file is read-only for root");

        const QByteArray error = "obscurion-cli: locked: Operation not permitted\n";
        Run r = run({"encrypt", "--password-file", "pw", "locked"});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, error);
        r = run({"shred", "--yes", "locked"});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, error);
        QCOMPARE(readAll(path("locked")), plain);

        // Reading it is allowed.
        r = run({"checksum", "locked"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.endsWith(" <- locked\n"));
    }

    void unreadableFilesAreReported()
    {
        // QTemporaryDir makes its folder accessible to the owner alone. The other user must be
        // able to enter it, or the error would concern the folder and not the file "secret".
        QVERIFY(QFile::setPermissions(m_dir->path(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                          QFileDevice::ExeGroup));
        writePasswordFile();
        QVERIFY(writeAll(path("secret"), "root only"));
        QVERIFY(QFile::setPermissions(path("secret"),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // A trial run with --version shows whether the change of user works and whether that user
        // can reach the built tool. Without it, a missing setpriv or a closed parent folder would
        // look like a failure of the tool.
        if (runAsNobody({"--version"}).exitCode != 0)
            QSKIP(
                "cannot run the tool as the user nobody (setpriv or access to the build missing)");

        const QByteArray error = "obscurion-cli: secret: Permission denied\n";
        for (const QStringList &arguments :
             {QStringList{"checksum", "secret"},
              QStringList{"encrypt", "--password-file", "pw", "secret"},
              QStringList{"sfx", "--password-file", "pw", "secret"},
              QStringList{"shred", "--yes", "secret"}}) {
            // shred and encrypt must fail as the reading commands do, with one message and no
            // output; the contents are compared after the loop.
            const Run r = runAsNobody(arguments);
            QCOMPARE(r.exitCode, 1);
            QCOMPARE(r.err, error);
            QCOMPARE(r.out, QByteArray());
        }
        QCOMPARE(readAll(path("secret")), QByteArray("root only"));
    }

    void encryptTwiceRestores()
    {
        writePasswordFile();
        QVERIFY(writeAll(path("zeros"), QByteArray(16, '\0')));
        // Encrypting with the same password a second time gives back the plain bytes, so one
        // command serves both directions. Many tests below rest on this: a file encrypted twice by
        // mistake looks untouched.
        Run r = run({"encrypt", "--password-file", "pw", "zeros"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QByteArray());
        // The format is frozen: these bytes must never change.
        QCOMPARE(readAll(path("zeros")).toHex(), QByteArray("8b036cc30435efcdcbcfcfd7f644128b"));
        r = run({"encrypt", "--password-file", "pw", "zeros"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(readAll(path("zeros")), QByteArray(16, '\0'));

        // Several blocks and a long table: the same as the engine does.
        const QByteArray plain = patternBytes(3 * EngineBlockSize + 333, 3);
        QVERIFY(writeAll(path("big"), plain));
        r = run({"encrypt", "--password-file", "pw", "big"});
        QCOMPARE(r.exitCode, 0);
        // The engine called directly gives the same bytes, so the tool adds no header or trailer
        // of its own.
        QVERIFY(readAll(path("big")) == encryptedCopy(plain, "Lanterns", path("copy")));
        r = run({"encrypt", "--password-file", "pw", "big"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(readAll(path("big")) == plain);
    }

    // One line end, LF or CRLF, is dropped from the password and nothing more: "Lanterns\n\n"
    // keeps one newline, and a lone carriage return stays part of the password. The same rules are
    // tried for a file and for standard input.
    void passwordBytes_data()
    {
        QTest::addColumn<bool>("fromFile");
        QTest::addColumn<QByteArray>("given");
        QTest::addColumn<QByteArray>("codes");
        for (bool fromFile : {true, false}) {
            const char *how = fromFile ? "file" : "stdin";
            QTest::addRow("%s, no line end", how)
                << fromFile << QByteArray("Lanterns") << QByteArray("Lanterns");
            QTest::addRow("%s, LF", how)
                << fromFile << QByteArray("Lanterns\n") << QByteArray("Lanterns");
            QTest::addRow("%s, CRLF", how)
                << fromFile << QByteArray("Lanterns\r\n") << QByteArray("Lanterns");
            QTest::addRow("%s, two LF", how)
                << fromFile << QByteArray("Lanterns\n\n") << QByteArray("Lanterns\n");
            QTest::addRow("%s, lone CR", how)
                << fromFile << QByteArray("Lanterns\r") << QByteArray("Lanterns\r");
            // Password bytes are taken as codes, without decoding. C3 A9 would be one letter in
            // UTF-8 but counts as two codes, and the zero byte does not end the password, so the
            // lengths are written out.
            QTest::addRow("%s, bytes are codes", how)
                << fromFile << QByteArray("\xc3\xa9\x00\x81\n", 5)
                << QByteArray("\xc3\xa9\x00\x81", 4);
        }
    }

    void passwordBytes()
    {
        QFETCH(bool, fromFile);
        QFETCH(QByteArray, given);
        QFETCH(QByteArray, codes);
        const QByteArray plain = patternBytes(4096, 7);
        QVERIFY(writeAll(path("data"), plain));
        Run r;
        if (fromFile) {
            QVERIFY(writeAll(path("secret"), given));
            r = run({"encrypt", "--password-file", "secret", "data"});
        } else {
            r = run({"encrypt", "--password-stdin", "data"}, given);
        }
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QByteArray());
        // The codes column goes straight to the engine, so the row passes only if the tool arrived
        // at the same password bytes.
        QVERIFY(readAll(path("data")) == encryptedCopy(plain, codes, path("copy")));
    }

    void dashEndsTheOptions()
    {
        writePasswordFile();
        QVERIFY(writeAll(path("-x"), QByteArray(16, '\0')));
        // Before "--" a word that starts with a dash is an option, so "-x" is refused as a usage
        // error and the file of that name stays as it was.
        Run r = run({"encrypt", "--password-file", "pw", "-x"});
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(readAll(path("-x")), QByteArray(16, '\0'));
        r = run({"encrypt", "--password-file", "pw", "--", "-x"});
        QCOMPARE(r.exitCode, 0);
        // The same sixteen zeros and the same password as in encryptTwiceRestores(), hence the
        // same bytes.
        QCOMPARE(readAll(path("-x")).toHex(), QByteArray("8b036cc30435efcdcbcfcfd7f644128b"));
        r = run({"checksum", "--", "-x"});
        // Each part is the exclusive or of one column of those encrypted bytes taken in groups of
        // four. For the first column 8B, 04, CB and F6 give B2.
        QCOMPARE(r.out, QByteArray("B2/BD/5E/52 <- -x\n"));
    }

    // The checksum combines the file in groups of four bytes by exclusive or, one result per
    // column, printed in hexadecimal with slashes between.
    void checksumLines_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QByteArray>("checksum");
        QTest::newRow("01 02 03 04") << QByteArray("\x01\x02\x03\x04") << QByteArray("1/2/3/4");
        // Two equal groups cancel out, so the result is the same as for an empty file.
        QTest::newRow("twice") << QByteArray("\x01\x02\x03\x04\x01\x02\x03\x04")
                               << QByteArray("0/0/0/0");
        // Capital letters and no leading zeros: 00 is printed as 0 and 0A as A.
        QTest::newRow("FF 10 00 0A")
            << QByteArray("\xff\x10\x00\x0a", 4) << QByteArray("FF/10/0/A");
        QTest::newRow("empty") << QByteArray() << QByteArray("0/0/0/0");
        // Bytes 5 and 6 fall into the first two columns: 1 xor 5 is 4 and 2 xor 6 is 4, while
        // columns three and four keep 3 and 4.
        QTest::newRow("partial group")
            << QByteArray("\x01\x02\x03\x04\x05\x06", 6) << QByteArray("4/4/3/4");
    }

    void checksumLines()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QByteArray, checksum);
        QVERIFY(writeAll(path("file one"), contents));
        QVERIFY(writeAll(path("second"), "\x01\x02\x03\x04"));
        // Names are printed as they were given, a space unquoted and a full path in full. The
        // first file is named twice and gets two lines, because reading it again changes nothing;
        // encrypt treats a repeated file differently.
        const Run r = run({"checksum", "file one", "second", path("file one")});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(r.out, checksum + " <- file one\n1/2/3/4 <- second\n" + checksum + " <- " +
                            path("file one").toUtf8() + "\n");
    }

    void rawByteNames()
    {
        // "v\xe9.txt" is not UTF-8; its twin is the name a lossy decoding would make of it.
        const QByteArray raw = "v\xe9.txt";
        // EF BF BD is the UTF-8 form of the replacement character, which a decoder puts in place
        // of a byte it cannot read. If the tool decoded its arguments that way, it would open this
        // file instead of the one that was meant.
        const QByteArray twin = "v\xef\xbf\xbd.txt";
        QVERIFY(writeRaw(raw, "\x01\x02\x03\x04"));
        QVERIFY(writeRaw(twin, "twin"));
        writePasswordFile();

        // printf turns the octal 351 into the byte E9. The doubled backslash is for the C++
        // literal; the shell sees a single one.
        Run r = runShell("\"$CLI\" checksum \"$(printf 'v\\351.txt')\"");
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(r.out, "1/2/3/4 <- " + raw + "\n");
        QCOMPARE(r.exitCode, 0);

        r = runShell("\"$CLI\" encrypt --password-file pw \"$(printf 'v\\351.txt')\"");
        QCOMPARE(r.exitCode, 0);
        r = runShell("\"$CLI\" shred --yes \"$(printf 'v\\351.txt')\"");
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(r.exitCode, 0);
        // The file with the raw name has gone and its twin still has its contents, so encrypt and
        // shred both worked on the bytes given. As shred removed the file, no removeRaw() is
        // needed.
        QVERIFY(!rawExists(raw));
        QCOMPARE(readAll(path(QString::fromUtf8(twin))), QByteArray("twin"));

        // Messages show such a byte escaped, and control characters too.
        r = runShell("\"$CLI\" checksum \"$(printf 'gone\\351\\033[2J')\"");
        // The name holds E9 and an escape character, the start of a sequence that clears a
        // terminal. Printed as \xe9 and \x1b, it cannot act on the terminal that shows the
        // message.
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err,
                 QByteArray("obscurion-cli: gone\\xe9\\x1b[2J: No such file or directory\n"));
    }

    void notRegularFiles()
    {
        // Opening a named pipe for reading normally waits for a writer, and none comes here. The
        // tool has to recognise it and refuse instead of hanging.
        QVERIFY(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600) == 0);
        writePasswordFile();
        // Three bad names give three messages in the order of the arguments: one error does not
        // end the run.
        Run r = run({"checksum", "missing", "fifo", "/dev/null"});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, QByteArray("obscurion-cli: missing: No such file or directory\n"
                                   "obscurion-cli: fifo: not a regular file\n"
                                   "obscurion-cli: /dev/null: not a regular file\n"));
        r = run({"encrypt", "--password-file", "pw", "fifo"});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, QByteArray("obscurion-cli: fifo: not a regular file\n"));
    }

    void theKernelsOwnFilesAreNoFiles()
    {
        // They report lengths they do not have (sysfs: 4096) or none (proc: 0), and writing
        // them changes the kernel's settings; only harmless reads are tried here.
        writePasswordFile();
        Run r = run({"checksum", "/proc/cpuinfo", "/sys/kernel/uevent_seqnum", "pw"});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, QByteArray("obscurion-cli: /proc/cpuinfo: not a regular file (a file of "
                                   "the kernel's own file system proc)\n"
                                   "obscurion-cli: /sys/kernel/uevent_seqnum: "
                                   "not a regular file (a file of the kernel's own file system "
                                   "sysfs)\n"));
        // The ordinary file after the two refused ones is still summed. Its bytes are "Lanterns"
        // and a newline; the first column is 4C xor 65 xor 0A, which is 23.
        QCOMPARE(r.out, QByteArray("23/13/0/7 <- pw\n"));
        r = run({"encrypt", "--password-file", "pw", "/proc/cpuinfo"});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, QByteArray("obscurion-cli: /proc/cpuinfo: not a regular file (a file of "
                                   "the kernel's own file system proc)\n"));
    }

    void checksumEscapesLineBreaks()
    {
        QVERIFY(writeAll(path("two\nlines"), "\x01\x02\x03\x04"));
        QVERIFY(writeAll(path("back\\slash\nand\rreturn"), "\x01\x02\x03\x04"));
        QVERIFY(writeAll(path("back\\slash"), "\x01\x02\x03\x04"));
        // A name with a line feed or carriage return would break the rule of one line per file.
        // Such a line starts with a backslash, and the breaks and backslashes in the name are
        // escaped. A name that has a backslash but no line break is printed unchanged and without
        // the mark.
        const Run r = run({"checksum", "two\nlines", "back\\slash\nand\rreturn", "back\\slash"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QByteArray("\\1/2/3/4 <- two\\nlines\n"
                                   "\\1/2/3/4 <- back\\\\slash\\nand\\rreturn\n"
                                   "1/2/3/4 <- back\\slash\n"));
    }

    void aFileIsEncryptedOnce_data() { addOtherNameRows(); }

    // The same file named twice under different names would be encrypted and then restored,
    // leaving plain text behind a command that seemed to succeed. The second name is skipped with
    // a message and exit code 1, and the file after it is still done.
    void aFileIsEncryptedOnce()
    {
        QFETCH(OtherName, otherName);
        writePasswordFile();
        const QByteArray plain = patternBytes(5000, 3);
        QVERIFY(writeAll(path("a"), plain));
        QVERIFY(writeAll(path("b"), plain));
        const QString again = makeOtherName(m_dir->path(), "a", otherName);
        QVERIFY(!again.isEmpty());

        const Run r = run({"encrypt", "--password-file", "pw", "a", again, "b"});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, "obscurion-cli: " + again.toUtf8() +
                            ": skipped; it is the same file as a, named earlier in this command\n");
        // One expected value for both files: "a" was encrypted exactly once, and "b" was not lost
        // to the skip.
        const QByteArray encrypted = encryptedCopy(plain, "Lanterns", path("copy"));
        QVERIFY(readAll(path("a")) == encrypted);
        QVERIFY(readAll(path("b")) == encrypted);
    }

    void unpackRefusesToWriteOverItsArchive_data() { addOtherNameRows(); }

    // The output is another name of the archive, in the form the row chooses. The tool has to
    // compare the files themselves and not the spelling of the names, and must do so before it
    // writes, or it would replace its own input.
    void unpackRefusesToWriteOverItsArchive()
    {
        QFETCH(OtherName, otherName);
        writePasswordFile();
        QVERIFY(writeAll(path("a"), patternBytes(3000)));
        QCOMPARE(run({"sfx", "--password-file", "pw", "a"}).exitCode, 0);
        const QByteArray archive = readAll(path("a.exe"));
        const QString output = makeOtherName(m_dir->path(), "a.exe", otherName);
        QVERIFY(!output.isEmpty());

        const Run r = run({"unpack", "--password-file", "pw", "a.exe", "-o", output});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, "obscurion-cli: " + output.toUtf8() +
                            ": the output is the archive itself; nothing was written (choose "
                            "another output name)\n");
        QVERIFY(readAll(path("a.exe")) == archive);
        if (otherName == OtherName::SymbolicLink)
            QVERIFY(QFileInfo(path(output)).isSymLink());
    }

    // encrypt and shred rewrite the file, so another process's read lock is enough to refuse them.
    // sfx and checksum just read it: they get along with a read lock and are refused for a write
    // lock, which is what !readLock says.
    void aLockedFileIsInUse_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("readLock");
        QTest::addColumn<bool>("refused");
        for (bool readLock : {false, true}) {
            const char *lock = readLock ? "read lock" : "write lock";
            QTest::addRow("encrypt, %s", lock) << "encrypt" << readLock << true;
            QTest::addRow("shred, %s", lock) << "shred" << readLock << true;
            QTest::addRow("sfx, %s", lock) << "sfx" << readLock << !readLock;
            QTest::addRow("checksum, %s", lock) << "checksum" << readLock << !readLock;
        }
    }

    void aLockedFileIsInUse()
    {
        QFETCH(QString, command);
        QFETCH(bool, readLock);
        QFETCH(bool, refused);
        writePasswordFile();
        const QByteArray plain = patternBytes(5000, 9);
        QVERIFY(writeAll(path("f"), plain));
        // Another process's lock, as far as the tool can tell: locks of open files.
        const int fd = ::open(QFile::encodeName(path("f")).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(fd >= 0);
        // The empty braces set the fields to zero: start 0 and length 0 cover the whole file
        // however long it grows, and locks of open files require a process id of 0.
        struct flock lock
        {};
        lock.l_type = readLock ? F_RDLCK : F_WRLCK;
        lock.l_whence = SEEK_SET;
        // A lock of this kind belongs to the open file and not to the process, and F_OFD_SETLK
        // returns at once instead of waiting if it cannot be had.
        QVERIFY(::fcntl(fd, F_OFD_SETLK, &lock) == 0);

        QStringList arguments{command};
        if (command == "encrypt" || command == "sfx")
            arguments << "--password-file"
                      << "pw";
        if (command == "shred")
            arguments << "--yes";
        const Run r = run(arguments << "f");
        ::close(fd);
        // For the rows that may share the file it is enough that the command succeeds without a
        // message.
        if (!refused) {
            QCOMPARE(r.err, QByteArray());
            QCOMPARE(r.exitCode, 0);
            return;
        }
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, QByteArray("obscurion-cli: f: in use by another process\n"));
        QVERIFY(readAll(path("f")) == plain);
    }

    void twoProcessesDoNotShareAFile()
    {
        writePasswordFile();
        QFile big(path("big"));
        // 1 << 30 bytes is 1 GiB. Setting the size without writing makes a sparse file of zeros,
        // quick to create and big enough to keep the first process busy.
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(qint64(1) << 30));
        big.close();
        QProcess first;
        first.setWorkingDirectory(m_dir->path());
        first.start(QStringLiteral(OBSCURION_CLI), {"encrypt", "--password-file", "pw", "big"});
        QVERIFY(first.waitForStarted());
        QElapsedTimer waited;
        waited.start();
        // 8 MiB is far more than the tool reads to start up, so once it is reached the first
        // process is inside the file and holds its lock. The loop also ends after 30 seconds.
        while (bytesRead(first.processId()) < (qint64(8) << 20) &&
               first.state() == QProcess::Running && waited.elapsed() < 30000)
            QThread::msleep(1);
        ::kill(pid_t(first.processId()), SIGSTOP);
        const bool running = first.state() == QProcess::Running;
        // The first process is stopped at this point, not ended: it keeps its lock but cannot
        // finish, so the second meets a file in use however slow the machine is. SIGCONT
        // afterwards lets the first complete its work.
        const Run second = run({"encrypt", "--password-file", "pw", "big"});
        ::kill(pid_t(first.processId()), SIGCONT);
        QVERIFY(first.waitForFinished(120000));
        QCOMPARE(first.exitCode(), 0);
        if (!running)
            QSKIP("the first process finished before the second started");
        QCOMPARE(second.exitCode, 1);
        QCOMPARE(second.err, QByteArray("obscurion-cli: big: in use by another process\n"));
        // Encrypted once, so not all zeros; a second pass would have restored them.
        QVERIFY(!headIsZero(path("big")));
    }

    // A file that another job rewrites is not replaced under it: its work would go into a
    // file that no longer has a name.
    void aFileInWorkIsNotReplaced_data()
    {
        // The two commands that write a new file beside the one they read: unpack to the name
        // given with -o, sfx to the source's name with .exe added.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("target");
        QTest::newRow("unpack -o") << "unpack"
                                   << "out";
        QTest::newRow("sfx") << "sfx"
                             << "a.exe";
    }

    void aFileInWorkIsNotReplaced()
    {
        QFETCH(QString, command);
        QFETCH(QString, target);
        writePasswordFile();
        QVERIFY(writeAll(path("a"), patternBytes(3 * EngineBlockSize + 7, 4)));
        QCOMPARE(run({"sfx", "--password-file", "pw", "a"}).exitCode, 0);
        const QByteArray before = patternBytes(70000, 8);
        // In the sfx row this puts other bytes in place of the archive just made, which that row
        // does not need; in the unpack row it creates the output's name for the first time.
        QVERIFY(writeAll(path(target), before));
        const int fd = ::open(QFile::encodeName(path(target)).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(fd >= 0);
        struct flock lock
        {};
        lock.l_type = F_WRLCK; // a job that rewrites the file
        lock.l_whence = SEEK_SET;
        QVERIFY(::fcntl(fd, F_OFD_SETLK, &lock) == 0);

        const QStringList arguments =
            command == "unpack"
                ? QStringList{"unpack", "--password-file", "pw", "a.exe", "-o", target}
                : QStringList{"sfx", "--password-file", "pw", "a"};
        const Run r = run(arguments);
        // Asked of the open descriptor, not of the name. Had the tool renamed a new file over the
        // target, the held file would have lost its last name and its link count would be 0.
        struct stat held
        {};
        QVERIFY(::fstat(fd, &held) == 0);
        ::close(fd);
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, "obscurion-cli: " + target.toUtf8() + ": in use by another process\n");
        QVERIFY(readAll(path(target)) == before);
        // The very file, not a copy put in its place.
        QCOMPARE(held.st_nlink, nlink_t(1));
        // Hidden files are listed too, so a temporary file left over from the refused attempt
        // would show. In the sfx row the target is a.exe, which is in the list already.
        QStringList expected{"a", "a.exe", "pw"};
        if (!expected.contains(target))
            expected << target;
        expected.sort();
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    }

    void shredRefusesSymbolicLinks()
    {
        const QByteArray plain = patternBytes(4096);
        QVERIFY(writeAll(path("target"), plain));
        QVERIFY(QFile::link("target", path("link")));
        // Overwriting through the link would destroy a file that was not named, and removing the
        // link alone would leave the data in place, so shred changes neither.
        const Run r = run({"shred", "--yes", "link"});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, QByteArray("obscurion-cli: link: a symbolic link; nothing was changed "
                                   "(shred the file it points to by its own name)\n"));
        QVERIFY(readAll(path("target")) == plain);
        QVERIFY(QFileInfo(path("link")).isSymLink());
    }

    // The limit is 65536 bytes for the password itself. The last length is far beyond it, to show
    // that a huge input is refused in the same way as one that is a single byte too long.
    void passwordSizeIsBounded_data()
    {
        QTest::addColumn<bool>("fromFile");
        QTest::addColumn<qsizetype>("length");
        QTest::addColumn<bool>("taken");
        for (bool fromFile : {true, false}) {
            const char *how = fromFile ? "file" : "stdin";
            QTest::addRow("%s, the longest", how) << fromFile << qsizetype(65536) << true;
            QTest::addRow("%s, one byte more", how) << fromFile << qsizetype(65537) << false;
            QTest::addRow("%s, 100 MB", how) << fromFile << qsizetype(100000000) << false;
        }
    }

    void passwordSizeIsBounded()
    {
        QFETCH(bool, fromFile);
        QFETCH(qsizetype, length);
        QFETCH(bool, taken);
        // The line end comes on top of the length: in the longest accepted row the tool receives
        // 65538 bytes and drops the last two before it applies the limit.
        const QByteArray password = QByteArray(length, 'p') + "\r\n";
        QVERIFY(writeAll(path("f"), "data"));
        Run r;
        if (fromFile) {
            QVERIFY(writeAll(path("pw"), password));
            r = run({"encrypt", "--password-file", "pw", "f"});
        } else {
            r = run({"encrypt", "--password-stdin", "f"}, password);
        }
        if (taken) {
            QCOMPARE(r.err, QByteArray());
            QCOMPARE(r.exitCode, 0);
            return;
        }
        // The password is judged before the files are opened for work, so the code is 2 and "f"
        // keeps its contents. The message names where the password came from.
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.err,
                 QByteArray(fromFile ? "obscurion-cli: pw: " : "obscurion-cli: standard input: ") +
                     "the password is longer than 65536 bytes\n");
        QCOMPARE(readAll(path("f")), QByteArray("data"));
    }

    void endlessPasswordInput()
    {
        QVERIFY(writeAll(path("f"), "data"));
        QProcess process;
        process.setWorkingDirectory(m_dir->path());
        // This device delivers zeros without end and never a newline, so a tool that read up to
        // the end of its input would not return. It has to stop by itself once the limit is
        // passed.
        process.setStandardInputFile(QStringLiteral("/dev/zero"));
        process.start(QStringLiteral(OBSCURION_CLI), {"encrypt", "--password-stdin", "f"});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 2);
        QCOMPARE(process.readAllStandardError(),
                 QByteArray("obscurion-cli: standard input: the password is longer than 65536 "
                            "bytes\n"));
        QCOMPARE(readAll(path("f")), QByteArray("data"));
    }

    void passwordFilesThatAreNotRegularFiles_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("error");
        // The writer in the background waits until the tool opens the pipe, and a pipe has no
        // length to ask for, so the tool must read it until its end. Shells hand over the output
        // of a command as such a file.
        QTest::newRow("a named pipe")
            << QByteArray("mkfifo p && { printf 'Lanterns\\n' > p & } && \"$CLI\" encrypt "
                          "--password-file p f")
            << 0 << QByteArray();
        QTest::newRow("an endless device")
            << QByteArray("\"$CLI\" encrypt --password-file /dev/zero f") << 2
            << QByteArray("obscurion-cli: /dev/zero: the password is longer than 65536 bytes\n");
        QTest::newRow("a folder") << QByteArray("mkdir d && \"$CLI\" encrypt --password-file d f")
                                  << 2 << QByteArray("obscurion-cli: d: Is a directory\n");
    }

    void passwordFilesThatAreNotRegularFiles()
    {
        QFETCH(QByteArray, script);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, error);
        const QByteArray plain = patternBytes(1000, 5);
        QVERIFY(writeAll(path("f"), plain));
        const Run r = runShell(script);
        QCOMPARE(r.err, error);
        QCOMPARE(r.exitCode, exitCode);
        // The shell's exit code is that of its last command, the tool. On success the file must be
        // encrypted with "Lanterns"; after a refused password it must still be plain.
        QVERIFY(readAll(path("f")) ==
                (exitCode == 0 ? encryptedCopy(plain, "Lanterns", path("copy")) : plain));
    }

    // Encrypting the file that holds the password would leave the password readable nowhere. The
    // rows reach that file by its own name, by a hard link, as standard input, as a source for sfx
    // and as the output of unpack.
    void thePasswordsOwnFileIsLeftAlone_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QByteArray>("named");
        QTest::newRow("encrypt, the password file")
            << QByteArray("\"$CLI\" encrypt --password-file pw pw f") << QByteArray("pw");
        // The option says "./pw" and the list says "hard", so no comparison of names would find
        // the match; both are the same file on disk.
        QTest::newRow("encrypt, another name of it")
            << QByteArray("ln pw hard && \"$CLI\" encrypt --password-file ./pw hard f")
            << QByteArray("hard");
        // Here the tool is told no file name for the password at all. It has to recognise the file
        // behind its standard input.
        QTest::newRow("encrypt, the file on standard input")
            << QByteArray("\"$CLI\" encrypt --password-stdin f pw < pw") << QByteArray("pw");
        QTest::newRow("sfx, the password file")
            << QByteArray("\"$CLI\" sfx --password-file pw f pw") << QByteArray("pw");
        QTest::newRow("unpack, into the password file")
            << QByteArray("\"$CLI\" sfx --password-file pw f && \"$CLI\" unpack "
                          "--password-file pw f.exe -o pw")
            << QByteArray("pw");
    }

    void thePasswordsOwnFileIsLeftAlone()
    {
        QFETCH(QByteArray, script);
        QFETCH(QByteArray, named);
        writePasswordFile();
        const QByteArray plain = patternBytes(1000, 5);
        QVERIFY(writeAll(path("f"), plain));
        const Run r = runShell(script);
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, "obscurion-cli: " + named +
                            ": skipped; it is the file the password is read from\n");
        QCOMPARE(readAll(path("pw")), QByteArray("Lanterns\n"));
        // Shows in the sfx row that the skipped file was not packed either.
        QVERIFY(!QFileInfo::exists(path("pw.exe")));
        // The other files are done as usual.
        if (script.contains("encrypt"))
            QVERIFY(readAll(path("f")) == encryptedCopy(plain, "Lanterns", path("copy")));
        else
            QVERIFY(QFileInfo::exists(path("f.exe")));
    }

    // Linux keeps at most 4095 characters of a typed line and drops the rest without telling the
    // program. A line of exactly that length may be whole or cut, so it is refused; 4094 is the
    // longest that is surely complete.
    void aPromptedPasswordIsNeverCut_data()
    {
        QTest::addColumn<qsizetype>("length");
        QTest::addColumn<bool>("taken");
        QTest::newRow("one below the terminal's limit") << qsizetype(4094) << true;
        QTest::newRow("the terminal's limit") << qsizetype(4095) << false;
        QTest::newRow("beyond it") << qsizetype(5000) << false;
    }

    void aPromptedPasswordIsNeverCut()
    {
        QFETCH(qsizetype, length);
        QFETCH(bool, taken);
        // The letters run from a to z over and over, so a password that lost or moved characters
        // on its way would encrypt differently from the expected copy.
        QByteArray password(length, 'x');
        for (qsizetype i = 0; i < length; ++i)
            password[i] = char('a' + i % 26);
        const QByteArray plain = patternBytes(1000, 6);
        QVERIFY(writeAll(path("f"), plain));
        const Run r = runOnTerminal(m_dir->path(), {"encrypt", "f"}, password);
        if (taken) {
            QCOMPARE(r.exitCode, 0);
            // The same text as given through a file.
            QVERIFY(readAll(path("f")) == encryptedCopy(plain, password, path("copy")));
            return;
        }
        QCOMPARE(r.exitCode, 2);
        // Compared at the end because the prompt comes first in out, and with \r\n because the
        // terminal turns each newline the tool prints into that pair.
        QVERIFY2(r.out.endsWith("obscurion-cli: the password typed reaches the terminal's limit "
                                "of 4095 bytes a line, so it may have been cut; give a password "
                                "this long with --password-file FILE\r\n"),
                 r.out.constData());
        QVERIFY(readAll(path("f")) == plain);
    }

    void interruptWhileWaitingForThePassword()
    {
        QVERIFY(writeAll(path("f"), "data"));
        // run() would close standard input and so end the wait this test needs, hence a process of
        // its own.
        QProcess process;
        process.setWorkingDirectory(m_dir->path());
        process.start(QStringLiteral(OBSCURION_CLI), {"encrypt", "--password-stdin", "f"});
        QVERIFY(process.waitForStarted());
        // Standard input stays open and empty: the tool waits.
        QVERIFY(waitUntilCatching(process.processId(), SIGINT));
        // Gives the tool time to get from setting up its handler to the read in which it waits for
        // the password.
        QThread::msleep(100);
        ::kill(pid_t(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        // 128 plus 2, the number of SIGINT, as a shell reports it. The tool ends by itself with
        // this code, so its exit status is a normal one.
        QCOMPARE(process.exitCode(), 130);
        QCOMPARE(readAll(path("f")), QByteArray("data"));
    }

    void aClosedErrorPipeDoesNotEndTheWork()
    {
        QVERIFY(writeAll(path("a"), "abc"));
        int ends[2];
        QVERIFY(::pipe(ends) == 0);
        ::close(ends[0]); // no reader: the first message meets a closed pipe
        QProcess process;
        process.setWorkingDirectory(m_dir->path());
        // Runs in the child between fork and exec and puts the pipe's writing end in place of
        // standard error. With both reading ends closed, writing there raises SIGPIPE, which ends
        // a program that has made no provision for it.
        process.setChildProcessModifier([ends] { ::dup2(ends[1], STDERR_FILENO); });
        process.start(QStringLiteral(OBSCURION_CLI), {"shred", "--yes", "missing", "a"});
        ::close(ends[1]);
        QVERIFY(process.waitForFinished(30000));
        // The message about "missing" could not be delivered, yet the tool ended normally,
        // reported the failure through its code and still shredded "a".
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 1);
        QVERIFY(!QFileInfo::exists(path("a")));
    }

    void aClosedErrorStreamIsNotAFileInWork()
    {
        writePasswordFile();
        QFile big(path("big"));
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(qint64(1) << 30));
        big.close();
        // Started without standard error, the tool's next open would take its number, and
        // its messages would go into that file.
        QProcess process;
        process.setWorkingDirectory(m_dir->path());
        // "2>&-" starts the tool with standard error closed. exec replaces the shell, so the
        // process id known here is the tool's own and its /proc entries can be looked up.
        process.start(
            QStringLiteral("/bin/sh"),
            {"-c", QStringLiteral("exec '%1' --progress encrypt --password-file pw big 2>&-")
                       .arg(QStringLiteral(OBSCURION_CLI))});
        QVERIFY(process.waitForStarted());
        QElapsedTimer waited;
        waited.start();
        while (bytesRead(process.processId()) < (qint64(8) << 20) &&
               process.state() == QProcess::Running && waited.elapsed() < 30000)
            QThread::msleep(1);
        // The link shows what descriptor 2 refers to while the tool is at work, so it must be read
        // before the signal below. It should be /dev/null; were it the big file or its journal,
        // messages would be written into that.
        const QString standardError =
            QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/2").arg(process.processId()));
        ::kill(pid_t(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(120000));
        if (process.exitCode() == 0)
            QSKIP("the tool finished before it could be looked at");
        QCOMPARE(standardError, QStringLiteral("/dev/null"));
    }

    void outputThatCannotBeWrittenIsAFailure()
    {
        QVERIFY(writeAll(path("a"), "abc"));
        // Each write to /dev/full fails as on a full disk. Help and version text count as output
        // as well, so losing them is an error with code 1 and not a silent success.
        for (const QByteArray &command :
             {QByteArray("checksum a a"), QByteArray("--help"), QByteArray("--version")}) {
            const Run r = runShell("\"$CLI\" " + command + " > /dev/full");
            QCOMPARE(r.exitCode, 1);
            QVERIFY2(r.err.startsWith("obscurion-cli: standard output: "), r.err.constData());
        }
    }

    void checksumStopsWhenNoOneReads()
    {
        QVERIFY(writeAll(path("a"), "abc"));
        // A reader that leaves at once, as `| head -1` does after its line.
        const Run r = runShell("(\"$CLI\" checksum a a a a; echo \"status $?\" >&2) | true");
        QVERIFY2(r.err.endsWith("status 1\n"), r.err.constData());
    }

    void aFileSizeLimitIsAWriteError_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("encrypt") << "encrypt";
        QTest::newRow("sfx") << "sfx";
    }

    void aFileSizeLimitIsAWriteError()
    {
        QFETCH(QString, command);
        if (QStandardPaths::findExecutable(QStringLiteral("prlimit")).isEmpty())
            QSKIP("prlimit is not available here");
        writePasswordFile();
        const QByteArray plain = patternBytes(3 * EngineBlockSize + 5, 4);
        QVERIFY(writeAll(path("f"), plain));
        // The limit lies 100 bytes into the second block, below the size of the file to be
        // written. The kernel sends SIGXFSZ at such a limit, which normally ends the process; the
        // tool has to outlive it to receive the "File too large" error and clean up.
        const Run r = run(QStringList{"--fsize=" + QString::number(EngineBlockSize + 100),
                                      OBSCURION_CLI, command, "--password-file", "pw", "f"},
                          {}, QStringLiteral("prlimit"));
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, QByteArray("obscurion-cli: ") + (command == "sfx" ? "f.exe" : "f") +
                            ": File too large\n");
        // For encrypt this means that blocks written before the limit was met have been put back.
        QVERIFY(readAll(path("f")) == plain);
        // Neither a journal nor a partial archive remains; hidden files are included in the
        // listing to show it.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({"f", "pw"}));
    }

    void sfxNamesTheArchiveItCannotWrite()
    {
        writePasswordFile();
        QVERIFY(writeAll(path("f"), "abc"));
        // A folder occupies the archive's name. The message has to name f.exe, the thing in the
        // way, and not the source "f", which is in order.
        QVERIFY(QDir(m_dir->path()).mkdir("f.exe"));
        const Run r = run({"sfx", "--password-file", "pw", "f"});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, QByteArray("obscurion-cli: f.exe: Is a directory\n"));
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({"f", "pw"}));
    }

    void folders_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        // Links found while walking a folder are skipped, each with its own message, and make the
        // exit code 1 although the other files are done.
        const QByteArray links = "obscurion-cli: d/sub/tofile: a symbolic link; skipped\n"
                                 "obscurion-cli: d/tofolder: a symbolic link; skipped\n";
        // Without -r the folder is refused, but the file named before it still gets its line.
        QTest::newRow("checksum without -r")
            << QStringList{"checksum", "d/a", "d"} << 1 << QByteArray("1/2/3/4 <- d/a\n")
            << QByteArray("obscurion-cli: d: is a folder; use -r\n");
        QTest::newRow("encrypt without -r")
            << QStringList{"encrypt", "--password-file", "pw", "d"} << 1 << QByteArray()
            << QByteArray("obscurion-cli: d: is a folder; use -r\n");
        // Names are sorted by their bytes, so the one made of FF comes last. The empty folders and
        // the journal give no line, and the single byte 01 gives 1/0/0/0.
        QTest::newRow("checksum -r: one line per file, byte order, links named")
            << QStringList{"checksum", "-r", "d"} << 1
            << QByteArray("1/2/3/4 <- d/a\nFF/10/0/A <- d/sub/b\n1/0/0/0 <- d/\xff\n") << links;
        // A link to a folder is followed when the user names it, and the lines keep the name as
        // given: d/tofolder/b, not d/sub/b. A link met inside it is skipped as usual.
        QTest::newRow("a link to a folder given by name is walked")
            << QStringList{"checksum", "--recursive", "d/tofolder"} << 1
            << QByteArray("FF/10/0/A <- d/tofolder/b\n")
            << QByteArray("obscurion-cli: d/tofolder/tofile: a symbolic link; skipped\n");
        // Contains one more empty folder and no file. Nothing to do is a success, not an error.
        QTest::newRow("an empty folder")
            << QStringList{"checksum", "-r", "d/empty"} << 0 << QByteArray() << QByteArray();
        QTest::newRow("sfx refuses a folder")
            << QStringList{"sfx", "--password-file", "pw", "d"} << 1 << QByteArray()
            << QByteArray(
                   "obscurion-cli: d: is a folder; a self-decrypting archive holds one file\n");
    }
    void folders()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        writePasswordFile();
        makeFolderTree();
        const Run r = run(arguments);
        QCOMPARE(r.err, err);
        QCOMPARE(r.out, out);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY(!QFileInfo::exists(path("d.exe")));
        removeRaw("d/\xff");
    }

    void encryptFolderTwiceRestoresEveryFile()
    {
        writePasswordFile();
        makeFolderTree();
        // The checksums of the whole tree stand for its contents, including the file whose name
        // the Qt file functions cannot open.
        const QByteArray before = run({"checksum", "-r", "d"}).out;
        const Run once = run({"encrypt", "-r", "--password-file", "pw", "d"});
        QCOMPARE(once.exitCode, 1); // the links
        QCOMPARE(readAll(path("d/.a.obscurion-journal")), QByteArray("journal"));
        const QByteArray encrypted = run({"checksum", "-r", "d"}).out;
        QVERIFY(encrypted != before);
        // Three lines, for d/a, d/sub/b and the file with the raw name. The encrypted tree still
        // has the same files.
        QCOMPARE(encrypted.count('\n'), 3);
        QCOMPARE(run({"encrypt", "-r", "--password-file", "pw", "d"}).exitCode, 1);
        // The second run restored the files it had changed in the first, the same set of them both
        // times, so the checksums agree again.
        QCOMPARE(run({"checksum", "-r", "d"}).out, before);
        removeRaw("d/\xff");
    }

    void shredFolderRemovesWhatItEmptied()
    {
        makeFolderTree();
        QVERIFY(QDir(m_dir->path()).mkpath("plain/inner"));
        QVERIFY(writeAll(path("plain/inner/x"), "x"));
        const Run r = run({"shred", "--yes", "-r", "d", "plain"});
        QCOMPARE(r.exitCode, 1);
        // The four are d/a, d/sub/b, d/\xff and plain/inner/x; the links and the journal are not
        // counted. The number is told first, since one folder name can stand for many files.
        QCOMPARE(r.err, "obscurion-cli: the folders given hold 4 files to shred\n" +
                            QByteArray("obscurion-cli: d/sub/tofile: a symbolic link; skipped\n"
                                       "obscurion-cli: d/tofolder: a symbolic link; skipped\n"));
        QVERIFY(!QFileInfo::exists(path("d/a")));
        QVERIFY(!QFileInfo::exists(path("d/sub/b")));
        QVERIFY(!rawExists("d/\xff"));
        // Folders go once nothing is left in them: d/empty with its inner folder, and plain with
        // its own. d and d/sub stay, as they still hold the journal and the links.
        QVERIFY(!QFileInfo::exists(path("d/empty")));
        QVERIFY(!QFileInfo::exists(path("plain")));
        // What the links and the journal hold back stays, the links' targets untouched.
        QVERIFY(QFileInfo(path("d/sub/tofile")).isSymLink());
        QVERIFY(QFileInfo::exists(path("d/.a.obscurion-journal")));
    }

    void shredRefusesALinkToAFolder()
    {
        makeFolderTree();
        // checksum follows a link to a folder that is given by name; shred does not, because it
        // would destroy files in a folder that was not named itself.
        const Run r = run({"shred", "--yes", "-r", "d/tofolder"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.err.contains("d/tofolder: a symbolic link; nothing was changed"));
        QCOMPARE(readAll(path("d/sub/b")), QByteArray("\xff\x10\x00\x0a", 4));
        removeRaw("d/\xff");
    }

    void shredRemovesTheFiles()
    {
        QVERIFY(writeAll(path("a"), patternBytes(100000)));
        QVERIFY(writeAll(path("b"), QByteArray()));
        // Progress is asked for, but standard error is a pipe here, so no progress text appears in
        // it. The second file is empty and must be removed as well.
        const Run r = run({"shred", "--yes", "--progress", "a", "b"});
        QCOMPARE(r.exitCode, 0);
        // Where the test's folder is on storage the overwrite may not reach, each file has its
        // warning line.
        if (overwriteWarnings(storageFactsOf(m_dir->path()).value()).isEmpty())
            QCOMPARE(r.err, QByteArray());
        else
            QCOMPARE(r.err.count("warning: the overwrite may not reach"), 2);
        QCOMPARE(r.out, QByteArray());
        QVERIFY(!QFileInfo::exists(path("a")));
        QVERIFY(!QFileInfo::exists(path("b")));
    }

    // A file in memory (tmpfs) is one whose old data the overwrite may not reach.
    void shredWarnsOfStorageItCannotReach()
    {
        // The folder lies outside the usual one, because the test needs a known kind of storage.
        // The X's are replaced to make the name unique.
        QTemporaryDir memory(QStringLiteral("/dev/shm/obscurion-cli-XXXXXX"));
        if (!memory.isValid() || fileSystemTypeOf(memory.path()) != QStringLiteral("tmpfs"))
            QSKIP("no tmpfs at /dev/shm here");
        const QString kept = memory.filePath("kept");
        const QString gone = memory.filePath("gone");
        QVERIFY(writeAll(kept, "keep me"));
        QVERIFY(writeAll(gone, "shred me"));
        QVERIFY(writeAll(path("plain"), "on a disk"));
        const QString why =
            "the overwrite may not reach the old data: tmpfs holds files in memory, which may "
            "have gone to swap\n";
        // With --refuse-unsafe the doubt about the storage becomes a reason to skip the file: code
        // 1 and contents untouched. Without it, in the next run, the same text is a warning, the
        // file is shredded and the code is 0.
        Run r = run({"shred", "--yes", "--refuse-unsafe", kept});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, ("obscurion-cli: " + kept + ": skipped; " + why).toUtf8());
        QCOMPARE(readAll(kept), QByteArray("keep me"));
        r = run({"shred", "--yes", gone});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, ("obscurion-cli: " + gone + ": warning: " + why).toUtf8());
        QVERIFY(!QFileInfo::exists(gone));
        QCOMPARE(QDir(memory.path()).entryList(QDir::Files), QStringList{"kept"});
        // No warning for a file on a spinning disk's ext4.
        const std::optional<StorageFacts> here = storageFactsOf(path("plain"));
        // Checked before the value is used below: the facts may be absent, and an empty optional
        // must not be read.
        QVERIFY(here);
        r = run({"shred", "--yes", "--refuse-unsafe", "plain"});
        // Which storage the test folder has depends on the machine, so the expectation comes from
        // the same functions of the library. With no warnings the file is shredded silently;
        // otherwise it is refused with a message.
        QCOMPARE(r.exitCode, overwriteWarnings(*here).isEmpty() ? 0 : 1);
        QCOMPARE(r.err.isEmpty(), overwriteWarnings(*here).isEmpty());
        // The option has a meaning for shred alone, so with checksum it is a usage error. That is
        // found before the name is looked at, which may no longer exist here.
        QCOMPARE(run({"checksum", "--refuse-unsafe", "plain"}).exitCode, 2);
    }

    // Overwritten but kept: a user who may write the file but not its folder. The file keeps
    // its name (the folder refuses the rename too) and holds the overwrite.
    void shredSaysWhenItCouldNotDelete()
    {
        QProcess probe;
        // Runs a command that does nothing as the other user, to find out whether the change of
        // user is possible at all.
        probe.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "true"});
        if (!probe.waitForFinished() || probe.exitCode() != 0)
            QSKIP("setpriv cannot run as another user here");
        // The test's own folder may sit inside folders the other user cannot enter.
        QTemporaryDir open(QStringLiteral("/tmp/obscurion-cli-XXXXXX"));
        QVERIFY(open.isValid());
        // QTemporaryDir gives access to the owner alone; the other user must be able to pass
        // through to the folder inside.
        QVERIFY(::chmod(QFile::encodeName(open.path()).constData(), 0755) == 0);
        const QString locked = open.filePath("locked");
        const QString secret = open.filePath("locked/secret");
        const QByteArray folder = QFile::encodeName(locked);
        QVERIFY(QDir(open.path()).mkdir("locked"));
        QVERIFY(writeAll(secret, "0123456789"));
        // Anyone may write the file, but with mode 0555 its folder cannot be changed. Removing or
        // renaming a name is a change to the folder, so the overwrite succeeds and the deletion
        // does not.
        QVERIFY(::chmod(QFile::encodeName(secret).constData(), 0666) == 0);
        QVERIFY(::chmod(folder.constData(), 0555) == 0);
        const Run r = run({"--reuid=65534", "--regid=65534", "--clear-groups", OBSCURION_CLI,
                           "shred", "--yes", secret},
                          {}, "setpriv");
        // Set back before the first check on the result: a failing check returns at once, and the
        // folder must be writable again for the temporary files to be removed.
        QVERIFY(::chmod(folder.constData(), 0755) == 0);
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err,
                 ("obscurion-cli: " + secret + ": overwritten but not deleted: Permission denied\n")
                     .toUtf8());
        // The contents have changed while the length is still 10, so the file was overwritten in
        // place and not cut short.
        QVERIFY(readAll(secret) != QByteArray("0123456789"));
        QCOMPARE(readAll(secret).size(), 10);
    }

    void archiveRoundTrip_data()
    {
        QTest::addColumn<qsizetype>("length");
        QTest::newRow("empty") << qsizetype(0);
        QTest::newRow("one byte") << qsizetype(1);
        // Two full blocks and 99 bytes, so both the passage between blocks and a partial last one
        // are covered.
        QTest::newRow("several blocks") << qsizetype(2 * EngineBlockSize + 99);
    }

    void archiveRoundTrip()
    {
        QFETCH(qsizetype, length);
        // The password file ends with CRLF, while unpack below gets the bare password on standard
        // input. Both must come to the same password for the round trip to succeed.
        writePasswordFile("Lanterns\r\n");
        const QByteArray plain = patternBytes(length, 11);
        QVERIFY(writeAll(path("report.doc"), plain));
        // An earlier, longer file of the archive's name is replaced.
        QVERIFY(writeAll(path("report.doc.exe"), QByteArray(PayloadOffset + length + 5000, 'x')));

        Run r = run({"sfx", "--password-file", "pw", "--progress", "report.doc"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QByteArray());
        const QByteArray archive = readAll(path("report.doc.exe"));
        QCOMPARE(archive.size(), PayloadOffset + length);
        QVERIFY(archive.left(PayloadOffset) == stubBytes());
        // After the self-decryptor comes the file as encrypt would leave it, without a length or a
        // name in between.
        QVERIFY(archive.mid(PayloadOffset) == encryptedCopy(plain, "Lanterns", path("copy")));
        QVERIFY(readAll(path("report.doc")) == plain);

        r = run({"unpack", "--password-stdin", "report.doc.exe", "-o", "restored"}, "Lanterns");
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QByteArray());
        // In the empty row a comparison of contents alone might not show that the output was made
        // at all, so its existence is checked first.
        QVERIFY(QFileInfo::exists(path("restored")));
        QVERIFY(readAll(path("restored")) == plain);
    }

    void archivesOnAFileSystemWithoutModes()
    {
        // FAT through FUSE, as this kernel has no FAT of its own: it refuses every chmod.
        for (const char *tool : {"mkfs.vfat", "fusefat"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(tool)));
        if (!QFileInfo::exists(QStringLiteral("/dev/fuse")))
            QSKIP("no /dev/fuse here");
        const Run made = runShell("truncate -s 16M fat.img && mkfs.vfat fat.img >/dev/null && "
                                  "mkdir fat && fusefat -o rw+ fat.img fat >/dev/null 2>&1");
        if (made.exitCode != 0)
            QSKIP("a FAT image cannot be mounted through FUSE here");
        // Unmounts when the test function is left, also through a failing check or a skip. That
        // has to happen before cleanup() removes the temporary folder, of which the mount is a
        // part.
        struct Unmount
        {
            QString folder;
            ~Unmount() { QProcess::execute(QStringLiteral("umount"), {folder}); }
        } unmount{path("fat")};
        // Makes sure the mount behaves as the test needs: a file can be created on it, but chmod
        // on that file must fail. On a file system that accepts chmod the rest would prove
        // nothing.
        QCOMPARE(runShell("chmod 600 fat/x 2>/dev/null; touch fat/x && ! chmod 600 fat/x "
                          "2>/dev/null")
                     .exitCode,
                 0);

        writePasswordFile();
        const QByteArray plain = patternBytes(2 * EngineBlockSize + 3, 9);
        QVERIFY(writeAll(path("fat/a"), plain));
        Run r = run({"sfx", "--password-file", "pw", "fat/a"});
        // Where permissions cannot be set, the tool carries on without a message; the archive and
        // the unpacked file must come out complete all the same.
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(r.exitCode, 0);
        QVERIFY(readAll(path("fat/a.exe")).mid(PayloadOffset) ==
                encryptedCopy(plain, "Lanterns", path("copy")));
        r = run({"unpack", "--password-file", "pw", "fat/a.exe", "-o", "fat/back"});
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(r.exitCode, 0);
        QVERIFY(readAll(path("fat/back")) == plain);
    }

    // Control codes, which are those below 32 and 127, are refused for archives. Codes from 128
    // upwards are accepted, including 128 to 159. The first row gives its length because the
    // password holds a zero byte.
    void archivePasswordsTheSelfDecryptorCannotTake_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<bool>("refused");
        QTest::newRow("NUL") << QByteArray("a\0b", 3) << true;
        QTest::newRow("escape") << QByteArray("a\x1b[2J") << true;
        QTest::newRow("DEL") << QByteArray("a\x7f") << true;
        QTest::newRow("codes 128 to 255") << QByteArray("\x80\x9d\xa0\xff") << false;
    }

    void archivePasswordsTheSelfDecryptorCannotTake()
    {
        QFETCH(QByteArray, password);
        QFETCH(bool, refused);
        writePasswordFile(password);
        QVERIFY(writeAll(path("a"), "abc"));
        const Run r = run({"sfx", "--password-file", "pw", "a"});
        if (!refused) {
            QCOMPARE(r.err, QByteArray());
            QCOMPARE(r.exitCode, 0);
            return;
        }
        // The password is judged before the archive is created, so the code is 2 and no a.exe
        // appears.
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.err, QByteArray("obscurion-cli: The password has a control character (a code "
                                   "below 32, or 127), which the password box of a "
                                   "self-decrypting archive cannot take: the archive could not be "
                                   "opened by itself. Choose a password without control "
                                   "characters for an archive.\n"));
        QVERIFY(!QFileInfo::exists(path("a.exe")));
        // Such a password still encrypts in place, and unpack still opens old archives.
        QCOMPARE(run({"encrypt", "--password-file", "pw", "a"}).exitCode, 0);
    }

    void longArchivePasswordsAreCut()
    {
        QByteArray password(300, 'a');
        // The alphabet over and over instead of one letter, so that the password and its first 254
        // characters differ in more than length.
        for (int i = 0; i < password.size(); ++i)
            password[i] = char('a' + i % 26);
        writePasswordFile(password);
        const QByteArray plain = patternBytes(5000, 12);
        QVERIFY(writeAll(path("src"), plain));
        Run r = run({"sfx", "--password-file", "pw", "src"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QByteArray("obscurion-cli: warning: Password is too long. Self-Decrypting "
                                   "archives cannot have passwords longer than 254 characters. "
                                   "The password will be truncated.\n"));
        // The payload equals the encryption with the first 254 characters, which proves where the
        // cut is made.
        QVERIFY(readAll(path("src.exe")).mid(PayloadOffset) ==
                encryptedCopy(plain, password.left(254), path("copy")));

        // Unpacking with the same password file cuts it the same way.
        r = run({"unpack", "--password-file", "pw", "src.exe", "-o", "back"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QByteArray("obscurion-cli: warning: Password is too long. Self-Decrypting "
                                   "archives cannot have passwords longer than 254 characters. "
                                   "The password will be truncated.\n"));
        QVERIFY(readAll(path("back")) == plain);

        // Exactly 254 characters pass without a word.
        writePasswordFile(password.left(254));
        r = run({"unpack", "--password-file", "pw", "src.exe", "-o", "back"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QByteArray());
        QVERIFY(readAll(path("back")) == plain);
        r = run({"sfx", "--password-file", "pw", "back"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QByteArray());
    }

    void unpackRefusesOtherFiles_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("text") << QByteArray("just some text\n");
        // One byte short of the place where the payload starts. An archive of an empty file is
        // exactly PayloadOffset bytes long, so this is the longest file that is too short to be
        // one.
        QTest::newRow("shorter than a stub") << stubBytes().left(PayloadOffset - 1);
        QByteArray unmarked = stubBytes() + "payload";
        // Only the last letter of the marker changes, so the length and the rest of the stub stay
        // right and the marker alone decides the refusal.
        unmarked.replace("Obscurion self-decrypting archive", "Obscurion self-decrypting archivE");
        QTest::newRow("a stub without the archive marker") << unmarked;
    }

    void unpackRefusesOtherFiles()
    {
        QFETCH(QByteArray, contents);
        writePasswordFile();
        QVERIFY(writeAll(path("thing.exe"), contents));
        const Run r = run({"unpack", "--password-file", "pw", "thing.exe", "-o", "out"});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err,
                 QByteArray(
                     "obscurion-cli: thing.exe: not a self-decrypting archive of this program\n"));
        QVERIFY(!QFileInfo::exists(path("out")));
    }

    void unpackNamesAnOutputItCannotWrite()
    {
        writePasswordFile();
        QVERIFY(writeAll(path("a"), "abc"));
        QCOMPARE(run({"sfx", "--password-file", "pw", "a"}).exitCode, 0);
        // The folders no/such do not exist. Only the start of the message is compared, which has
        // to name the output and not the archive that was read without trouble.
        const Run r = run({"unpack", "--password-file", "pw", "a.exe", "-o", "no/such/out"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.startsWith("obscurion-cli: no/such/out: "), r.err.constData());
    }

    // The output name is taken by something that is not a regular file. The rows for links include
    // one to a file, one to a device and one that leads nowhere; a link is refused in each case,
    // whatever it points to.
    void unpackLeavesOutputsThatAreNoFilesAlone_data()
    {
        QTest::addColumn<QByteArray>("make");
        QTest::addColumn<QByteArray>("error");
        const QByteArray notRegular = "not a regular file; it was left alone";
        const QByteArray link = "a symbolic link; it was left alone (name the file it points "
                                "to, or another name)";
        QTest::newRow("a device") << QByteArray("mknod out c 1 3") << notRegular;
        QTest::newRow("a named pipe") << QByteArray("mkfifo out") << notRegular;
        QTest::newRow("a folder") << QByteArray("mkdir out")
                                  << QByteArray("Is a directory; it "
                                                "was left alone");
        QTest::newRow("a link to a file") << QByteArray("echo kept > t && ln -s t out") << link;
        QTest::newRow("a link to a device") << QByteArray("ln -s /dev/null out") << link;
        QTest::newRow("a dangling link") << QByteArray("ln -s nowhere out") << link;
    }

    void unpackLeavesOutputsThatAreNoFilesAlone()
    {
        QFETCH(QByteArray, make);
        QFETCH(QByteArray, error);
        writePasswordFile();
        QVERIFY(writeAll(path("a"), patternBytes(3000)));
        QCOMPARE(run({"sfx", "--password-file", "pw", "a"}).exitCode, 0);
        // A row whose object cannot be made is skipped, as creating a device usually needs root.
        if (runShell(make).exitCode != 0)
            QSKIP("cannot be made here (a device needs root)");
        // lstat describes the object itself and not what a link points to, which is needed to see
        // later that the very link is still there.
        struct stat before
        {};
        QVERIFY(::lstat(QFile::encodeName(path("out")).constData(), &before) == 0);
        // QDir::System adds pipes, devices and dangling links to the listing, which would
        // otherwise be left out. Comparing it before and after shows temporary files too.
        const QStringList entries =
            QDir(m_dir->path())
                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);

        const Run r = run({"unpack", "--password-file", "pw", "a.exe", "-o", "out"});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, "obscurion-cli: out: " + error + "\n");
        struct stat after
        {};
        QVERIFY(::lstat(QFile::encodeName(path("out")).constData(), &after) == 0);
        // The mode includes the kind of object, the inode tells it from a new one of the same
        // kind, and the device number shows that a device still stands for the same thing.
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_rdev, before.st_rdev);
        QCOMPARE(
            QDir(m_dir->path())
                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
            entries);
        // The file t exists in one row alone, where out links to it; nothing may have been written
        // through the link.
        if (QFileInfo::exists(path("t")))
            QCOMPARE(readAll(path("t")), QByteArray("kept\n"));
    }

    void unpackToStandardOutput_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<qsizetype>("length");
        QTest::newRow("into a file")
            << QByteArray("\"$CLI\" unpack --password-file pw a.exe -o - > out")
            << qsizetype(3 * EngineBlockSize + 7);
        // The shell reports the exit code of cat here, so in this row a failure of the tool shows
        // in its messages and in the contents of out.
        QTest::newRow("through a pipe")
            << QByteArray("\"$CLI\" unpack --password-file pw a.exe -o - | cat > out")
            << qsizetype(3 * EngineBlockSize + 7);
        // Both standard streams are in use at once: the password comes in on one and the plain
        // file leaves on the other.
        QTest::newRow("password on standard input")
            << QByteArray("\"$CLI\" unpack --password-stdin a.exe -o - < pw > out")
            << qsizetype(1000);
        QTest::newRow("empty") << QByteArray("\"$CLI\" unpack --password-file pw a.exe -o - > out")
                               << qsizetype(0);
    }

    void unpackToStandardOutput()
    {
        QFETCH(QByteArray, script);
        QFETCH(qsizetype, length);
        writePasswordFile();
        const QByteArray plain = patternBytes(length, 8);
        QVERIFY(writeAll(path("a"), plain));
        QCOMPARE(run({"sfx", "--password-file", "pw", "a"}).exitCode, 0);
        const Run r = runShell(script);
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(r.exitCode, 0);
        QVERIFY(readAll(path("out")) == plain);
        // "-" means standard output after -o and must not become the name of a file.
        QVERIFY(!QFileInfo::exists(path("-")));
    }

    void unpackToStandardOutputThatFails()
    {
        writePasswordFile();
        QVERIFY(writeAll(path("a"), patternBytes(4 * EngineBlockSize, 2)));
        QCOMPARE(run({"sfx", "--password-file", "pw", "a"}).exitCode, 0);
        const QByteArray archive = readAll(path("a.exe"));

        // A reader that leaves early: what it took cannot be taken back.
        Run r = runShell("(\"$CLI\" unpack --password-file pw a.exe -o -; echo \"status $?\" >&2)"
                         " | head -c 10 > /dev/null");
        // head takes ten bytes and leaves. The tool must outlive the closed pipe, say that the
        // output is incomplete and end with 1, which the echo in the subshell reports.
        QCOMPARE(r.err, QByteArray("obscurion-cli: standard output: Broken pipe; what standard "
                                   "output received is incomplete\nstatus 1\n"));
        // Standard output that is the archive itself.
        r = runShell("\"$CLI\" unpack --password-file pw a.exe -o - >> a.exe");
        // The script appends with ">>" on purpose: ">" would have the shell empty the archive
        // before the tool even starts. The tool compares its standard output with the archive and
        // refuses before it writes.
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, QByteArray("obscurion-cli: a.exe: standard output is the archive itself; "
                                   "nothing was written\n"));
        QVERIFY(readAll(path("a.exe")) == archive);
        // Standard output by the name of a link is refused with the way to it.
        r = runShell("\"$CLI\" unpack --password-file pw a.exe -o /dev/stdout > out");
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, QByteArray("obscurion-cli: /dev/stdout: a symbolic link; it was left alone "
                                   "(name the file it points to, or another name); -o - writes "
                                   "to standard output\n"));
        // The shell created this file by the redirection; its being empty shows that the tool
        // wrote nothing to it.
        QCOMPARE(readAll(path("out")), QByteArray());
        // A terminal takes no plain file; nothing is asked or written.
        r = runOnTerminal(m_dir->path(), {"unpack", "--password-file", "pw", "a.exe", "-o", "-"},
                          {});
        // The whole output is compared, so neither a password prompt nor a byte of the plain file
        // reached the terminal. The refusal is one of usage, hence 2.
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.out, QByteArray("obscurion-cli: -o - writes the plain file to standard output, "
                                   "which is a terminal; redirect it to a file or a program\r\n"));
        // A file named "-" is still reached by another spelling.
        r = run({"unpack", "--password-file", "pw", "a.exe", "-o", "./-"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(readAll(path("-")) == readAll(path("a")));
    }

    void progressNeedsATerminal()
    {
        writePasswordFile();
        QVERIFY(writeAll(path("f"), patternBytes(3 * EngineBlockSize)));
        // The option is accepted before the command as well. Standard error is a pipe here, so
        // progress is left out and scripts that collect messages do not find it among them.
        const Run r = run({"--progress", "encrypt", "--password-file", "pw", "f"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QByteArray());
    }

    void interruptStops_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QByteArray>("message");
        const QByteArray restored("stopped; the file is as it was");
        // Every request to end that a program may refuse stops cleanly, not only Ctrl+C.
        for (int number :
             {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGRTMIN + 1})
            QTest::addRow("encrypt, %s", sigabbrev_np(number) ? sigabbrev_np(number) : "RT")
                << "encrypt" << number << restored;
        QTest::newRow("sfx, INT") << "sfx" << SIGINT
                                  << QByteArray("stopped; no archive was written");
        QTest::newRow("sfx, USR1")
            << "sfx" << SIGUSR1 << QByteArray("stopped; no archive was written");
    }

    void interruptStops()
    {
        QFETCH(QString, command);
        QFETCH(int, signal);
        QFETCH(QByteArray, message);
        writePasswordFile();
        // Sparse zeros: cheap to make and to check; "after" waits behind the first file.
        for (qint64 gib : {1, 4}) {
            const qint64 size = gib << 30;
            for (const char *name : {"big", "after"}) {
                QFile f(path(name));
                QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                QVERIFY(f.resize(size));
            }
            QProcess process;
            process.setWorkingDirectory(m_dir->path());
            process.start(QStringLiteral(OBSCURION_CLI),
                          {command, "--password-file", "pw", "big", "after"});
            QVERIFY(process.waitForStarted());
            process.closeWriteChannel();

            // Wait until the tool is well into the first file, then press Ctrl+C.
            QElapsedTimer waited;
            waited.start();
            // 64 MiB read means that the tool is past its start and has worked through part of the
            // first file, so there is something to undo.
            while (bytesRead(process.processId()) < (qint64(64) << 20) &&
                   process.state() == QProcess::Running && waited.elapsed() < 30000)
                QThread::msleep(1);
            ::kill(pid_t(process.processId()), signal);
            QVERIFY(process.waitForFinished(120000));
            QCOMPARE(process.exitStatus(), QProcess::NormalExit);
            // Code 0 means that both files were done before the signal took effect, so there was
            // no interrupt to examine.
            if (process.exitCode() == 0)
                continue; // finished before the signal; try a bigger file

            // For example 130 for SIGINT, which is 2, and 143 for SIGTERM, which is 15. The tool
            // catches the signal, tidies up and ends by itself, so the exit status above is
            // normal.
            QCOMPARE(process.exitCode(), 128 + signal);
            // A single message, about the file in work. The file still waiting is not mentioned,
            // because nothing was done to it.
            QCOMPARE(process.readAllStandardError(), "obscurion-cli: big: " + message + "\n");
            QCOMPARE(QFileInfo(path("big")).size(), size);
            // The file was all zeros at first, so zeros throughout mean that the encrypted part
            // was put back, or, for sfx, that the source was left alone.
            QVERIFY(allZero(path("big")));
            QVERIFY(headIsZero(path("after")));
            // No journal and no partial archive is left, and the file "after" still exists, which
            // headIsZero() alone would not tell.
            QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
                     QStringList({"after", "big", "pw"}));
            return;
        }
        QSKIP("the tool finished a 4 GiB file before Ctrl+C reached it");
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file has to be included
// because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
