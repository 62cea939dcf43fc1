// SPDX-License-Identifier: GPL-3.0-or-later
// The command line meets files that an interrupted run left partly encrypted.
#include "CrashingFiles.h"
#include "CryptFile.h"
#include "EngineFakes.h"
#include "Journal.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace obscurion;
using namespace obscurion::testing;

namespace {

// Runs the built command line program on a file whose encryption was cut off, and checks what it
// finishes, undoes or refuses. init() sets up the same state for each test: CryptFile runs once in
// this process to get the expected cipher text, then again on file operations that crash, which
// leaves a half-changed file and one journal. The tests start the program through run() and
// compare the file with m_plain and m_cipher. The program and this process meet through the
// journal folder, so both must resolve it to the same place.
constexpr int64_t Region = 64 * 1024;

struct Run
{
    // Stays -1 when the program does not start or crashes, so no check for 0 or 1 passes by
    // accident.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

} // namespace

class TestInterruptedRuns : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_plain;
    QByteArray m_cipher;
    QString m_file;

    // The working directory is the test's own, so arguments and expected messages can use bare
    // names such as report.pdf.
    Run run(const QStringList &arguments)
    {
        QProcess process;
        process.setWorkingDirectory(m_dir->path());
        process.start(QStringLiteral(OBSCURION_CLI), arguments);
        Run result;
        if (!process.waitForStarted())
            return result;
        // Closes the program's standard input: a prompt would meet the end of input instead of
        // waiting for an answer.
        process.closeWriteChannel();
        process.waitForFinished(120000);
        if (process.exitStatus() == QProcess::NormalExit)
            result.exitCode = process.exitCode();
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }

    QStringList journals() const { return QDir(journalFolder()).entryList(QDir::Files); }

    // The password argument names a file in m_dir that holds the password. Callers append options
    // and the target file to the returned list.
    QStringList withPassword(const QString &command, const QString &password = "pw")
    {
        return {command, QStringLiteral("--password-file"), m_dir->filePath(password)};
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        // The line break belongs to the file, not to the password: the runs below use "Lanterns"
        // without it.
        QVERIFY(writeAll(m_dir->filePath("pw"), "Lanterns\n"));
        QVERIFY(writeAll(m_dir->filePath("other"), "another\n"));
        // This folder outlives m_dir, and some tests leave their journal behind; a leftover would
        // break the counts below.
        for (const QString &name : journals())
            QFile::remove(journalFolder() + '/' + name);
        m_file = m_dir->filePath(QStringLiteral("report.pdf"));
        // 394450 bytes: six whole regions and a last one of 1234, so finishing a run also has to
        // handle a short region.
        m_plain = patternBytes(6 * Region + 1234, 3);
        RecordingObserver quiet;
        QVERIFY(writeAll(m_file, m_plain));
        QVERIFY(CryptFile(m_file, "Lanterns", {quiet, Clock::system(), FileSystem::native(), Region}).ok());
        m_cipher = readAll(m_file);
        QVERIFY(writeAll(m_file, m_plain));
        // Cut off in the third region: what the run wrote stays as the page cache holds it.
        CrashingFiles cut;
        cut.crashAt = 9;
        QVERIFY(!CryptFile(m_file, "Lanterns", {quiet, Clock::system(), cut, Region}).ok());
        // Shows that the failure came from the cut and not from some other error.
        QVERIFY(cut.crashed());
        // The file must be a true mixture; otherwise finishing or undoing it could pass without
        // any work.
        QVERIFY(readAll(m_file) != m_plain && readAll(m_file) != m_cipher);
        QCOMPARE(journals().size(), 1);
    }
    void cleanup() { m_dir.reset(); }

    // The first run completes the cipher text. The second meets a finished file without a journal,
    // and encrypting again with the same password gives the plain text back.
    void encryptFinishesThenReverses()
    {
        Run r = run(withPassword("encrypt") << "report.pdf");
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QByteArray("obscurion-cli: report.pdf: finished an interrupted run\n"));
        QVERIFY(readAll(m_file) == m_cipher);
        QVERIFY(journals().isEmpty());
        r = run(withPassword("encrypt") << "report.pdf");
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.err.isEmpty());
        QVERIFY(readAll(m_file) == m_plain);
    }

    void recoverFinishesOrUndoes_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("toCipher");
        QTest::newRow("finish") << QStringList{} << true;
        QTest::newRow("undo") << QStringList{"--undo"} << false;
    }
    // Both rows start from the same mixed file, so the journal must hold enough to go either way.
    void recoverFinishesOrUndoes()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, toCipher);
        const Run r = run(withPassword("recover") << options << "report.pdf");
        QCOMPARE(r.exitCode, 0);
        QVERIFY(readAll(m_file) == (toCipher ? m_cipher : m_plain));
        QVERIFY(journals().isEmpty());
    }

    // Whatever is refused changes neither the file nor its journal.
    void refusals_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("encrypt with another password")
            << (QStringList{"encrypt", "--password-file", "other", "report.pdf"})
            << "this is not the password of the interrupted run";
        QTest::newRow("recover with another password")
            << (QStringList{"recover", "--undo", "--password-file", "other", "report.pdf"})
            << "this is not the password of the interrupted run";
        QTest::newRow("checksum") << (QStringList{"checksum", "report.pdf"})
                                  << "obscurion-cli recover";
        QTest::newRow("sfx") << (QStringList{"sfx", "--password-file", "pw", "report.pdf"})
                             << "obscurion-cli recover";
        // "other" is the second password file: it exists but was not encrypted, so the error is
        // about the missing run and not a missing file.
        QTest::newRow("recover a file without a run")
            << (QStringList{"recover", "--password-file", "pw", "other"})
            << "no interrupted run is known for this file";
    }
    void refusals()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        const QByteArray before = readAll(m_file);
        const QStringList journalsBefore = journals();
        const Run r = run(arguments);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(error.toUtf8()), r.err.constData());
        QVERIFY(readAll(m_file) == before);
        QCOMPARE(journals(), journalsBefore);
        // The name an archive of the file would get, had sfx gone ahead.
        QVERIFY(!QFile::exists(m_file + ".exe"));
    }

    // A backup copied over the file keeps its name, inode and length, not its sectors.
    void aBackupCopiedOverIsLeftAlone()
    {
        QVERIFY(writeAll(m_file, m_plain));
        // A refusal changes nothing, so the second command meets the same state as the first.
        for (const QString &command : {QStringLiteral("recover"), QStringLiteral("encrypt")}) {
            const Run r = run(withPassword(command) << "report.pdf");
            QCOMPARE(r.exitCode, 1);
            QVERIFY2(r.err.contains("does not match the journal"), r.err.constData());
            QVERIFY(readAll(m_file) == m_plain);
            QCOMPARE(journals().size(), 1);
        }
    }

    void listNamesTheFiles()
    {
        const Run r = run({"recover", "--list"});
        QCOMPARE(r.exitCode, 0);
        // The whole output is compared, so exactly one path may be listed.
        QCOMPARE(r.out, QDir::cleanPath(m_file).toUtf8() + '\n');
    }

    // Shredding asks for no password. A journal left behind would describe a file that is gone.
    void shredDropsTheJournal()
    {
        const Run r = run({"shred", "--yes", "report.pdf"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(!QFile::exists(m_file));
        QVERIFY(journals().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestInterruptedRuns)
#include "tst_interruptedruns.moc"
