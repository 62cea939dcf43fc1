// SPDX-License-Identifier: GPL-3.0-or-later
// The window's jobs meet a file that an interrupted run left partly encrypted.
#include "CrashingFiles.h"
#include "CryptFile.h"
#include "EngineFakes.h"
#include "FakeJobView.h"
#include "JobRunner.h"
#include "Journal.h"
#include "ScriptedPrompter.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace obscurion;
using namespace obscurion::testing;

// Runs the window's jobs on a file whose encryption was cut short and checks every answer the user
// can give. init() rebuilds that state before each test function and data row: it records the
// plain and the fully encrypted bytes, then lets CrashingFiles break off a second run so that one
// journal stays behind. The tests hand the file to a JobRunner and compare its bytes and the
// journal folder with what init() recorded.
class TestInterruptedJob : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_file;
    QByteArray m_plain;
    QByteArray m_cipher;

    QStringList journals() const { return QDir(journalFolder()).entryList(QDir::Files); }

private slots:
    void init()
    {
        // The journal folder outlives a row, and the "leave it" row ends with its journal in
        // place; without this the count of 1 at the end of init() would fail in the next row.
        for (const QString &name : journals())
            QFile::remove(journalFolder() + '/' + name);
        m_file = m_dir.filePath(QStringLiteral("photo.jpg"));
        m_plain = patternBytes(3 * (64 << 10) + 99, 8);
        RecordingObserver quiet;
        const EngineContext plainRun{quiet, Clock::system(), FileSystem::native(), 64 << 10};
        // This complete run is there just to obtain m_cipher; the plain bytes are then written
        // back, so the cut run starts from the same content.
        QVERIFY(writeAll(m_file, m_plain));
        QVERIFY(CryptFile(m_file, "Lanterns", plainRun).ok());
        m_cipher = readAll(m_file);
        QVERIFY(writeAll(m_file, m_plain));
        CrashingFiles cut;
        cut.crashAt = 6;
        QVERIFY(!CryptFile(m_file, "Lanterns", {quiet, Clock::system(), cut, 64 << 10}).ok());
        QCOMPARE(journals().size(), 1);
    }

    void theUserChooses_data()
    {
        QTest::addColumn<QList<int>>("answers"); // to the two questions, Yes = 1
        QTest::addColumn<int>("questions");
        QTest::addColumn<QString>("ends"); // cipher, plain, or as (left as it was)
        QTest::newRow("finish") << QList<int>{1} << 1 << "cipher";
        QTest::newRow("put back") << QList<int>{0, 1} << 2 << "plain";
        QTest::newRow("leave it") << QList<int>{0, 0} << 2 << "as";
    }
    void theUserChooses()
    {
        QFETCH(QList<int>, answers);
        QFETCH(int, questions);
        QFETCH(QString, ends);
        const QByteArray before = readAll(m_file);
        FakeJobView view;
        view.entries << m_file;
        ScriptedPrompter prompter;
        for (int a : answers)
            prompter.answer(a ? PromptAnswer::Yes : PromptAnswer::No);
        JobRunner runner{view, prompter, JobEnvironment{}};
        runner.runCipherJob();
        QCOMPARE(prompter.shown.size(), questions);
        for (const ScriptedPrompter::Shown &box : prompter.shown) {
            QCOMPARE(box.title, QStringLiteral("Interrupted run"));
            QVERIFY(box.text.contains(m_file));
        }
        const QByteArray now = readAll(m_file);
        // Answers {0, 1} refuse the first question and accept the second, which gives m_plain; {0,
        // 0} must leave the half-done bytes read before the job, journal included.
        QVERIFY(now == (ends == "cipher" ? m_cipher : ends == "plain" ? m_plain : before));
        QCOMPARE(journals().isEmpty(), ends != "as");
    }

    void checksumAndArchiveRefuse()
    {
        const QByteArray before = readAll(m_file);
        FakeJobView view;
        view.entries << m_file;
        ScriptedPrompter prompter;
        JobRunner runner{view, prompter, JobEnvironment{}};
        runner.runChecksumJob();
        QCOMPARE(view.checksumLines.size(), 1);
        QVERIFY2(view.checksumLines[0].contains("obscurion-cli recover"),
                 qPrintable(view.checksumLines[0]));
        // The same runner now makes a self-decrypting archive, which must be refused as well: no
        // .exe appears and the file keeps its bytes.
        view.encrypt = false;
        runner.runCipherJob();
        QVERIFY(!QFile::exists(m_file + ".exe"));
        QVERIFY(prompter.shown.last().text.contains("interrupted run"));
        QVERIFY(readAll(m_file) == before);
    }
};

QTEST_MAIN(TestInterruptedJob)
#include "tst_interruptedjob.moc"
