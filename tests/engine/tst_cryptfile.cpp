// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockMemory.h"
#include "CryptFile.h"
#include "EngineFakes.h"
#include "Keystream.h"
#include "PasStrength.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace obscurion;
using namespace obscurion::testing;

namespace {

/// The bytes of address space the process holds now.
int64_t addressSpaceInUse()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    // The first field of statm counts pages of virtual memory, so it is scaled by the page size:
    // 1,000 pages of 4,096 bytes give 4,096,000.
    return statm.readLine().split(' ').value(0).toLongLong() * sysconf(_SC_PAGESIZE);
}

/// The cipher as a plain per-byte loop, the way the format is defined.
QByteArray referenceCrypt(const QByteArray &password, QByteArray data)
{
    // XOR undoes itself, so a second call with the same password and length gives the plain bytes
    // back. The key must not be empty, as the index is taken from its size.
    RuntimeRandom random;
    const QByteArray key = PasStrength(password, {}, random);
    uint8_t check = 0;
    // Folds the key into one byte, which goes into the seed together with the length.
    for (char c : key)
        check ^= uint8_t(c);
    // PasStrength was given this same generator, so it is reset before seeding. Otherwise the
    // draws could depend on what the key's making left behind.
    random.reset(RuntimeRandom::ResetNumber);
    // Length and key both steer the seed: 1,000 bytes and a check of 5 mix in 1000 ^ 5 = 1005.
    random.mix(double(int64_t(data.size()) ^ check));
    for (qsizetype j = 0; j < data.size(); ++j) {
        const double r = random.draw();
        // One draw per byte picks the key byte. With an 80-byte key a draw of 0.5 gives index 40;
        // a draw has to stay below 1 to keep the index inside the key.
        data[j] = char(data[j] ^ key[qsizetype(std::floor(r * double(key.size())))]);
    }
    return data;
}

} // namespace

// Runs CryptFile on real files in a temporary folder and compares the bytes left on disk with
// fixed vectors, with a slow reference cipher or with the original content. The observer, clock
// and file system handed to CryptFile are fakes where a test has to fix the time, stop the run or
// make a read or write fail. The rows share one folder and often one file name, so a test writes
// its input before it runs the cipher. The stop and failure tests check both the reported status
// and that the original bytes are back.
class TestCryptFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    // The expected bytes are literals because referenceCrypt shares PasStrength and RuntimeRandom
    // with the engine: a change in either would move both sides together and pass the comparison
    // there.
    void frozenVectors_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("encrypted");
        // Zero bytes XORed with the keystream are the keystream itself, so this row shows it bare:
        // its first byte is 8b.
        QTest::newRow("16 zero bytes") << QByteArray("Lanterns") << QByteArray(16, '\0')
                                       << QByteArray::fromHex("8b036cc30435efcdcbcfcfd7f644128b");
        QTest::newRow("nine bytes, one-character password")
            << QByteArray("a") << QByteArray::fromHex("010203040506070809")
            << QByteArray::fromHex("a2d790a7d0934367aa");
        QTest::newRow("text") << QByteArray("Lanterns") << QByteArray("Hello, world!\n")
                              << QByteArray::fromHex("14b3a757d1d7239bb9ff9238e4c9");
    }

    void frozenVectors()
    {
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, encrypted);
        const QString file = path(QStringLiteral("vector"));
        QVERIFY(writeAll(file, plain));
        RecordingObserver observer;
        QVERIFY(CryptFile(file, password, {observer}).ok());
        QCOMPARE(readAll(file).toHex(), encrypted.toHex());
        // The length has not changed, so the second run seeds the same keystream and cancels the
        // first: 00 became 8b, and 8b ^ 8b is 00 again.
        QVERIFY(CryptFile(file, password, {observer}).ok());
        QCOMPARE(readAll(file), plain);
    }

    void matchesThePerByteRuleAndRestores_data()
    {
        QTest::addColumn<qsizetype>("length");
        QTest::addColumn<QByteArray>("password");
        const qsizetype block = qsizetype(EngineBlockSize), period = qsizetype(Keystream::Period);
        // The lengths sit on both sides of the places where the work is split or the keystream
        // starts over. A last block may be full, one byte short or one byte long, and the final
        // length goes through the whole period twice and into a third round.
        for (qsizetype n :
             {qsizetype(1), qsizetype(3), qsizetype(4), qsizetype(5), qsizetype(255),
              qsizetype(256), qsizetype(257), block - 1, block, block + 1, block + 2, 2 * block + 1,
              3 * block + 1, 4 * block - 1, period - 1, period, period + 1, 2 * period + 12345})
            QTest::newRow(qPrintable(QString::number(n))) << n << QByteArray("Lanterns");
        // Keys are ten times the password: 10 and 250 bytes (an index taken in one 32-bit
        // product), 260 and 2,540 bytes (in two).
        for (int chars : {1, 25, 26, 254}) {
            // Hex doubles the length, so the text is cut back: 25 pattern bytes give 50 digits, of
            // which the first 25 are the password.
            const QByteArray password = patternBytes(chars, uint32_t(chars)).toHex().left(chars);
            // Long enough to cross a block boundary and end in a short block, so each key size is
            // tried on both.
            QTest::newRow(qPrintable(QStringLiteral("%1-character password").arg(chars)))
                << (block + 35) << password;
        }
    }

    void matchesThePerByteRuleAndRestores()
    {
        QFETCH(qsizetype, length);
        QFETCH(QByteArray, password);
        const QByteArray plain = patternBytes(length, uint32_t(length));
        const QString file = path(QStringLiteral("roundtrip"));
        QVERIFY(writeAll(file, plain));
        RecordingObserver observer;
        QVERIFY(CryptFile(file, password, {observer}).ok());
        const QByteArray encrypted = readAll(file);
        QCOMPARE(encrypted.size(), length);
        // Comparing with the reference is what catches a run that changes nothing or uses a wrong
        // keystream; the restoring check below would pass for any XOR that repeats itself.
        QVERIFY(encrypted == referenceCrypt(password, plain));
        QVERIFY(CryptFile(file, password, {observer}).ok());
        QVERIFY(readAll(file) == plain);
    }

    // Only password and length may enter the seed. The two files differ in name and extension but
    // hold the same bytes, so equal results mean equal keystreams.
    void equalLengthsShareTheKeystream()
    {
        const QString a = path(QStringLiteral("a")), b = path(QStringLiteral("b.doc"));
        QVERIFY(writeAll(a, QByteArray(1000, 'x')));
        QVERIFY(writeAll(b, QByteArray(1000, 'x')));
        RecordingObserver observer;
        QVERIFY(CryptFile(a, "pw", {observer}).ok());
        QVERIFY(CryptFile(b, "pw", {observer}).ok());
        QCOMPARE(readAll(a), readAll(b));
    }

    // Nothing to encrypt is a success, not an error, and brings no progress report.
    void emptyFileIsLeftAlone()
    {
        const QString file = path(QStringLiteral("empty"));
        QVERIFY(writeAll(file, {}));
        RecordingObserver observer;
        QVERIFY(CryptFile(file, "pw", {observer}).ok());
        QCOMPARE(QFileInfo(file).size(), 0);
        QVERIFY(observer.updates.isEmpty());
    }

    // PasStrength reports once per password character, so three characters give 1/3, 2/3 and 3/3,
    // rounded to 33, 67 and 100. The loading and saving texts follow once the key is ready.
    void statusTexts()
    {
        const QString file = path(QStringLiteral("status"));
        QVERIFY(writeAll(file, "abc"));
        RecordingObserver observer;
        QVERIFY(CryptFile(file, "abc", {observer}).ok());
        QCOMPARE(observer.statuses,
                 QStringList({"PasStrength 33% done...", "PasStrength 67% done...",
                              "PasStrength 100% done...", "Loading File...", "Saving file..."}));
    }

    // The clock is read after every block; the first block is the first byte alone. The
    // flush at the end reports its own bytes (here the whole file, one region) as it goes.
    void progressRule_data()
    {
        QTest::addColumn<int>("firstNonZeroRead");
        QTest::addColumn<QList<qint64>>("dones");
        const qint64 b = EngineBlockSize;
        // The clock gives 7, 8, 9 and so on. The first reading already differs from the starting
        // value of 0, so even the one-byte block is reported. The length appears twice: once for
        // the last block, once for the flush.
        QTest::newRow("started in second 7: first report at position 1")
            << 0 << QList<qint64>{1, b, 2 * b, 3 * b, 3 * b + 5, 3 * b + 5};
        // Readings 0 and 1, after positions 1 and b, are still second 0 and bring no report.
        // Reading 2 is 9, so the first report is at 2 * b.
        QTest::newRow("started in second 0: first report once the second moves")
            << 2 << QList<qint64>{2 * b, 3 * b, 3 * b + 5, 3 * b + 5};
    }

    void progressRule()
    {
        QFETCH(int, firstNonZeroRead);
        QFETCH(QList<qint64>, dones);
        const qint64 length = 3 * EngineBlockSize + 5;
        const QString file = path(QStringLiteral("progress"));
        QVERIFY(writeAll(file, QByteArray(length, 'p')));
        FakeClock clock;
        // Reads before firstNonZeroRead are second 0; then every read is a new second.
        clock.second = [=](int read) { return read < firstNonZeroRead ? 0 : 7 + read; };
        RecordingObserver observer;
        QVERIFY(CryptFile(file, "pw", {observer, clock}).ok());
        QList<qint64> seen;
        for (const ProgressCall &c : observer.updates) {
            seen << c.done;
            QCOMPARE(c.total, length);
            QCOMPARE(c.kind, JobKind::Cipher);
        }
        QCOMPARE(seen, dones);
    }

    void oneReportPerSecond()
    {
        const qint64 length = 5 * EngineBlockSize;
        const QString file = path(QStringLiteral("steady"));
        QVERIFY(writeAll(file, QByteArray(length, 's')));
        FakeClock clock;
        // The first reading, 42, differs from the starting 0 and brings the report at position 1.
        // Later blocks and the flush see the same second and stay silent.
        clock.second = [](int) { return 42; };
        RecordingObserver observer;
        QVERIFY(CryptFile(file, "pw", {observer, clock}).ok());
        QCOMPARE(observer.updates.size(), 1);
        QCOMPARE(observer.updates.first().done, 1);
    }

    void stopLeavesTheFileAsItWas_data()
    {
        QTest::addColumn<bool>("atUpdate");
        QTest::addColumn<int>("when");
        QTest::newRow("at the first report") << true << 0;
        QTest::newRow("at a later report") << true << 2;
        QTest::newRow("between blocks") << false << 3;
    }

    // A half-encrypted file could not be repaired by another run, which would decrypt the front
    // and encrypt the rest. A stop therefore has to put the original bytes back before it returns.
    void stopLeavesTheFileAsItWas()
    {
        QFETCH(bool, atUpdate);
        QFETCH(int, when);
        const QByteArray plain = patternBytes(4 * EngineBlockSize + 77);
        const QString file = path(QStringLiteral("stopped"));
        QVERIFY(writeAll(file, plain));
        FakeClock clock;
        // Gives 1 to 60 and then 1 again: never 0, and never the same second twice in a row, so no
        // report is held back by the clock.
        clock.second = [](int read) { return read % 60 + 1; };
        RecordingObserver observer;
        if (atUpdate)
            observer.stopAtUpdate = [&](const ProgressCall &) {
                // The count includes the current report, so 0 stops at the first and 2 at the
                // third. It stays true afterwards: restoring has to finish even though a stop is
                // still being asked for.
                return observer.updates.size() > when;
            };
        else
            observer.stopAtPoll = [=](int n) { return n >= when + 4; }; // after the status texts
        const Status status = CryptFile(file, "Lanterns", {observer, clock});
        QVERIFY(status.wasStopped());
        QVERIFY(readAll(file) == plain);
        QCOMPARE(observer.phaseKinds(),
                 (QList<EnginePhase>{EnginePhase::Working, EnginePhase::Restoring}));
    }

    void failedWriteLeavesTheFileAsItWas_data()
    {
        QTest::addColumn<int>("failingWrite");
        QTest::addColumn<bool>("halfway");
        // Write numbers count from 0, so 2 is the third write.
        QTest::newRow("first write") << 0 << false;
        QTest::newRow("third write, nothing written") << 2 << false;
        // Here the failing write has already changed part of its region, so restoring has to cover
        // that region too, not just the writes that succeeded.
        QTest::newRow("third write, half written") << 2 << true;
    }

    void failedWriteLeavesTheFileAsItWas()
    {
        QFETCH(int, failingWrite);
        QFETCH(bool, halfway);
        const QByteArray plain = patternBytes(3 * EngineBlockSize + 10);
        const QString file = path(QStringLiteral("failing"));
        QVERIFY(writeAll(file, plain));
        RecordingFileSystem files;
        files.failWriteNumber = failingWrite;
        files.failWriteHalfway = halfway;
        RecordingObserver observer;
        const Status status = CryptFile(file, "Lanterns", {observer, Clock::system(), files});
        QVERIFY(status.failed());
        QCOMPARE(status.error().number, 61);
        QCOMPARE(status.error().description, QStringLiteral("No space left on device"));
        QVERIFY(readAll(file) == plain);
        // The Restoring phase is expected in every row, even when the very first write fails.
        QCOMPARE(observer.phaseKinds(),
                 (QList<EnginePhase>{EnginePhase::Working, EnginePhase::Restoring}));
    }

    void failedReadLeavesTheFileAsItWas()
    {
        const QByteArray plain = patternBytes(3 * EngineBlockSize);
        const QString file = path(QStringLiteral("unreadable"));
        QVERIFY(writeAll(file, plain));
        RecordingFileSystem files;
        // Earlier reads succeed, so the run is under way when this one fails.
        files.failReadNumber = 2;
        RecordingObserver observer;
        const Status status = CryptFile(file, "pw", {observer, Clock::system(), files});
        QVERIFY(status.failed());
        QCOMPARE(status.error().number, 57);
        QVERIFY(readAll(file) == plain);
    }

    // The key depends on the length, so a file that another program lengthens or shortens
    // while it is encrypted has to come back as it was, with the failure reported.
    void fileThatChangesLengthIsRestored_data()
    {
        QTest::addColumn<qint64>("newLength");
        QTest::addColumn<QString>("failure");
        // Twelve blocks leave work to do when the length changes early in the run; shrinking to
        // eight cuts off the last four.
        const qint64 length = 12 * qint64(EngineBlockSize);
        QTest::newRow("grows") << length + 100
                               << QStringLiteral("The file changed while it was being encrypted.");
        QTest::newRow("shrinks") << 8 * qint64(EngineBlockSize)
                                 << QStringLiteral(
                                        "The file changed while it was being encrypted.");
    }

    void fileThatChangesLengthIsRestored()
    {
        QFETCH(qint64, newLength);
        QFETCH(QString, failure);
        const QByteArray plain = patternBytes(12 * EngineBlockSize);
        const QString file = path(QStringLiteral("changing"));
        QVERIFY(writeAll(file, plain));
        RecordingFileSystem files;
        // The change happens once, from inside the run, after the write numbered 1. A failing
        // QVERIFY here marks the test as failed but returns from the lambda only, so CryptFile
        // carries on.
        files.afterWrite = [&](int number) {
            if (number == 1)
                QVERIFY(QFile::resize(file, newLength));
        };
        RecordingObserver observer;
        const Status status = CryptFile(file, "Lanterns", {observer, Clock::system(), files});
        QVERIFY(status.failed());
        QCOMPARE(status.error().description, failure);
        const QByteArray now = readAll(file);
        // Restoring gives back the contents, not the old length: the other program's change of
        // size has to survive.
        QCOMPARE(now.size(), newLength);
        // Both sides are cut to the shorter length. After growing, the 100 added bytes are left
        // out of the comparison; after shrinking, the first eight blocks are compared.
        QVERIFY(now.left(plain.size()) == plain.left(newLength));
    }

    // An editor's save renames a new file over the one in work: the work went into the old
    // file, which no longer has the name, so the run is no success.
    void fileReplacedByRenameIsReported()
    {
        const QByteArray plain = patternBytes(12 * EngineBlockSize);
        const QString file = path(QStringLiteral("edited"));
        const QString saved = path(QStringLiteral("edited.new"));
        QVERIFY(writeAll(file, plain));
        QVERIFY(writeAll(saved, "the editor's new text"));
        RecordingFileSystem files;
        files.afterWrite = [&](int number) {
            // The rename moves the name to the new file while an already open handle still leads
            // to the old one.
            if (number == 1)
                QVERIFY(std::rename(QFile::encodeName(saved), QFile::encodeName(file)) == 0);
        };
        RecordingObserver observer;
        const Status status = CryptFile(file, "Lanterns", {observer, Clock::system(), files});
        QVERIFY(status.failed());
        QVERIFY2(status.error().description.contains(QStringLiteral("replaced")),
                 qPrintable(status.error().description));
        // Neither encrypting nor restoring may reach the new file through its name, or the
        // editor's text would be lost.
        QCOMPARE(readAll(file), QByteArray("the editor's new text"));
    }

    // Without memory for the keystream's table (the largest allocation) the file stays as it
    // was and the failure is an error like any other. Run in a child process whose address
    // space is capped just above what it uses.
    void outOfMemoryIsAnError_data()
    {
        QTest::addColumn<qsizetype>("length");
        QTest::addColumn<int>("headroom");
        // The headroom is in bytes: 4 << 20 is 4,194,304.
        QTest::newRow("keystream table") << qsizetype(3 * Keystream::Period / 2) << (4 << 20);
    }

    void outOfMemoryIsAnError()
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        QSKIP("the sanitizers reserve more address space than the cap allows");
#endif
        QFETCH(qsizetype, length);
        QFETCH(int, headroom);
        const QByteArray plain = patternBytes(length);
        const QString file = path(QStringLiteral("no memory"));
        QVERIFY(writeAll(file, plain));
        // A lowered hard limit cannot simply be raised again, so the cap is set in a child and the
        // remaining tests keep their memory.
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // The test library's crash handler would wait for a thread the child lacks.
            for (int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE})
                std::signal(signal, SIG_DFL);
            // A table kept from an earlier file would need no new memory.
            releaseKeptBlockMemory();
            rlimit cap{};
            // The use is measured after the release above, so memory given back does not count as
            // extra room.
            cap.rlim_cur = cap.rlim_max = rlim_t(addressSpaceInUse() + headroom);
            setrlimit(RLIMIT_AS, &cap);
            RecordingObserver observer;
            const Status status = CryptFile(file, "Lanterns", {observer});
            // Leaves at once with the verdict as exit code, so the child neither runs exit
            // handlers nor goes on to the remaining tests.
            _exit(status.failed() && status.error().number == ErrorNumber::OutOfMemory ? 0 : 1);
        }
        int wstatus = 0;
        QCOMPARE(waitpid(child, &wstatus, 0), child);
        // A child ended by a signal has no exit code, so this has to hold before WEXITSTATUS means
        // anything.
        QVERIFY2(WIFEXITED(wstatus), "the child died (an exception nobody caught?)");
        QCOMPARE(WEXITSTATUS(wstatus), 0);
        QVERIFY(readAll(file) == plain);
    }

    void accessFailures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("number");
        QTest::newRow("missing file") << QStringLiteral("no such file") << 53;
        QTest::newRow("folder") << QStringLiteral("folder") << 75;
    }

    void accessFailures()
    {
        QFETCH(QString, name);
        QFETCH(int, number);
        // Runs for both rows. The second call finds the folder already there and fails, which does
        // no harm, so its result is ignored.
        QDir(m_dir.path()).mkdir(QStringLiteral("folder"));
        RecordingObserver observer;
        const Status status = CryptFile(path(name), "pw", {observer});
        QVERIFY(status.failed());
        QCOMPARE(status.error().number, number);
        QVERIFY(!status.error().description.isEmpty());
    }

    void readOnlyFileIsAccessError()
    {
        const QString file = path(QStringLiteral("readonly"));
        QVERIFY(writeAll(file, "keep me"));
        // The immutable flag stops root as well, which plain permission bits would not, so the
        // test also works when run as root.
        ImmutableFile immutable(file);
        if (!immutable.ok())
            QSKIP("chattr +i is not available on this file system");
        RecordingObserver observer;
        const Status status = CryptFile(file, "pw", {observer});
        QVERIFY(status.failed());
        QCOMPARE(status.error().number, 75);
        // This is the text for EPERM, which an immutable file gives, not the "Permission denied"
        // of missing permission bits.
        QCOMPARE(status.error().description, QStringLiteral("Operation not permitted"));
        QCOMPARE(readAll(file), QByteArray("keep me"));
    }

    // The file's draws have to show in the process-wide generator: one per byte, so 1,000 here,
    // counted from the seed state for this key and length.
    void leavesTheGeneratorAfterTheFilesDraws()
    {
        const QByteArray plain = patternBytes(1000);
        const QString file = path(QStringLiteral("generator"));
        QVERIFY(writeAll(file, plain));
        RecordingObserver observer;
        QVERIFY(CryptFile(file, "pw", {observer}).ok());
        // The key is made with a separate generator, so the process-wide one stays where CryptFile
        // left it until it is compared.
        const QByteArray key = PasStrength("pw", {}, *std::make_unique<RuntimeRandom>());
        RuntimeRandom expected(Keystream::seedStateFor(key, 1000));
        expected.skip(1000);
        QCOMPARE(processRandom().state(), expected.state());
    }
};

QTEST_GUILESS_MAIN(TestCryptFile)
#include "tst_cryptfile.moc"
