// SPDX-License-Identifier: GPL-3.0-or-later
// A power cut at every write and flush of an in-place run, with the writes since the last
// flush kept, lost or torn in many combinations: recovery must then give exactly the
// original or exactly the encrypted file, every time.
#include "CrashingFiles.h"
#include "CryptBatch.h"
#include "CryptFile.h"
#include "EngineFakes.h"
#include "Journal.h"
#include "RecoverFile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <random>

using namespace obscurion;
using namespace obscurion::testing;

namespace {

// Region size given to each run through EngineContext. Test lengths are built from it: 4 * Region
// + 777 is 262,921 bytes, four full regions and a short fifth.
constexpr int64_t Region = 64 * 1024;

QByteArray pattern(qsizetype n, uint32_t seed)
{
    QByteArray bytes(n, Qt::Uninitialized);
    // The same length and seed give the same bytes, so a failing crash point can be reproduced.
    std::mt19937 random(seed);
    for (char &c : bytes)
        c = char(random());
    // Runs of zeros, as real files have, where equal sectors must not look alike.
    if (n > 3 * 4096)
        std::memset(bytes.data() + 4096, 0, 8192);
    return bytes;
}

/// The state folder and the file, kept and put back, so one disk state is recovered twice.
struct Snapshot
{
    QByteArray file;
    std::map<QString, QByteArray> journals;

    static Snapshot take(const QString &path, const QString &folder)
    {
        Snapshot s{readAll(path), {}};
        for (const QString &name : QDir(folder).entryList(QDir::Files))
            s.journals[name] = readAll(folder + '/' + name);
        return s;
    }
    // A failed QVERIFY in here returns only from this method. The caller goes on and has to ask
    // QTest whether the test has failed.
    void putBack(const QString &path, const QString &folder) const
    {
        QVERIFY(writeAll(path, file));
        // Whatever recovery left in the folder goes first, so that afterwards it holds exactly the
        // journals of the snapshot.
        for (const QString &name : QDir(folder).entryList(QDir::Files))
            QFile::remove(folder + '/' + name);
        for (const auto &[name, bytes] : journals) {
            QFile f(folder + '/' + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
    }
};

} // namespace

// Runs the engine on CrashingFiles, which stops at a chosen operation, lets settle() decide what
// reached the disk, and then recovers through the native file system. Each test moves the crash
// point on by one until a run gets through uncut, so the number of operations need not be known.
// The expected contents come from an uncut run made beforehand. All tests share one journal
// folder, which has to be empty before each new cut.
class TestPowerCut : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_folder;
    RecordingObserver m_quiet;

    // Only the file system varies: CrashingFiles for a run that is to be cut, the native one for
    // reference results and for checking recovery.
    EngineContext context(FileSystem &files) { return {m_quiet, Clock::system(), files, Region}; }

    /// The encrypted form of `plain`, made without a power cut.
    QByteArray encrypted(const QString &file, const QByteArray &plain)
    {
        // The file is encrypted in place, read, and then written back as plain, so it holds
        // `plain` again when this returns. Comparing later runs with the result requires that the
        // same password and content always give the same bytes.
        writeAll(file, plain);
        // QVERIFY returns without a value when it fails, which a method returning QByteArray
        // cannot do, so it stands in a lambda of its own.
        [&] { QVERIFY(CryptFile(file, "Lanterns", context(FileSystem::native())).ok()); }();
        const QByteArray result = readAll(file);
        writeAll(file, plain);
        return result;
    }

    /// Recovers the settled state one way and says whether it ended where it must.
    void recoverAndCheck(const QString &file, RecoveryChoice choice, const QByteArray &expected,
                         const QString &where)
    {
        const Status recovered =
            RecoverFile(file, "Lanterns", choice, context(FileSystem::native()), m_folder);
        // A status may be neither ok nor failed, namely stopped, so the error is read only after
        // failed() has confirmed that there is one.
        QVERIFY2(recovered.ok(), qPrintable(where + ": " +
                                            (recovered.failed() ? recovered.error().description
                                                                : QStringLiteral("stopped"))));
        QVERIFY2(readAll(file) == expected, qPrintable(where));
        // A finished recovery must also clear its journal, or the file would still count as
        // interrupted. The message lists what was left in the folder.
        QVERIFY2(findInterruptedRuns(FileSystem::native(), m_folder).empty(),
                 qPrintable(where + ": " + QDir(m_folder).entryList(QDir::Files).join(' ')));
    }

    void recoverAndCheckFile(const QString &file, const QByteArray &expected, const QString &where)
    {
        // Unlike recoverAndCheck, this does not require the journal folder to be free of runs,
        // because other files of the same batch may still be waiting for their recovery.
        const Status recovered = RecoverFile(file, "Lanterns", RecoveryChoice::Finish,
                                             context(FileSystem::native()), m_folder);
        QVERIFY2(recovered.ok(), qPrintable(where + ": " +
                                            (recovered.failed() ? recovered.error().description
                                                                : QStringLiteral("stopped"))));
        QVERIFY2(readAll(file) == expected, qPrintable(where));
    }

    /// After a power cut: with a journal, finish gives the encrypted file and undo the
    /// original; without one the file must be one of the two already.
    void checkRecovery(const QString &file, const QByteArray &plain, const QByteArray &cipher,
                       const QString &where)
    {
        // Without a journal there is nothing to recover from, so the cut must have left the file
        // whole, either untouched or completely converted.
        if (findInterruptedRuns(FileSystem::native(), m_folder).empty()) {
            const QByteArray now = readAll(file);
            QVERIFY2(now == plain || now == cipher, qPrintable(where + ": no journal, mixed file"));
            return;
        }
        // Finishing changes the file and uses up the journal. The snapshot lets undo start from
        // the same state on disk.
        const Snapshot state = Snapshot::take(file, m_folder);
        recoverAndCheck(file, RecoveryChoice::Finish, cipher, where + " (finish)");
        state.putBack(file, m_folder);
        recoverAndCheck(file, RecoveryChoice::Undo, plain, where + " (undo)");
        for (const QString &name : QDir(m_folder).entryList(QDir::Files))
            QFile::remove(m_folder + '/' + name);
    }

    void removeJournals()
    {
        // Removes every file in the folder, whoever made it, which is why initTestCase first
        // checks where the folder lies.
        for (const QString &name : QDir(m_folder).entryList(QDir::Files))
            QFile::remove(m_folder + '/' + name);
    }

private slots:
    // Qt Test calls initTestCase once before the first init, so m_folder is set by the time files
    // are removed here.
    void init() { removeJournals(); }
    void initTestCase()
    {
        m_folder = journalFolder();
        QVERIFY2(m_folder.startsWith(QDir::tempPath()) || qEnvironmentVariableIsSet("XDG_STATE_HOME"),
                 "the tests must keep journals in a state folder of their own");
    }

    void everyCrashPoint_data()
    {
        QTest::addColumn<qint64>("length");
        QTest::addColumn<bool>("startEncrypted");
        QTest::newRow("five regions and a tail, encrypting") << qint64(4 * Region + 777) << false;
        QTest::newRow("five regions and a tail, decrypting") << qint64(4 * Region + 777) << true;
        // 65,436 bytes are 127 sectors of 512 bytes and a last one of 412.
        QTest::newRow("one region, a short last sector") << qint64(Region - 100) << false;
        QTest::newRow("regions exactly") << qint64(3 * Region) << false;
    }

    // Power cut during a run: the run's own journal lets both ways end exactly.
    void everyCrashPoint()
    {
        QFETCH(qint64, length);
        QFETCH(bool, startEncrypted);
        const QString file = m_dir.filePath(QStringLiteral("cut"));
        QByteArray plain = pattern(length, uint32_t(length));
        QByteArray cipher = encrypted(file, plain);
        // CryptFile takes no direction: run on the encrypted file, it must give back the plain
        // one. After the swap `plain` is the starting content and `cipher` the expected result, so
        // the rest of the test serves both directions.
        if (startEncrypted)
            std::swap(plain, cipher);

        // One generator runs through all rounds. The six combinations at a crash point therefore
        // settle differently, while the whole sequence stays repeatable.
        std::mt19937 random(12345);
        for (int point = 0;; ++point) {
            bool reachedEnd = false;
            for (int combination = 0; combination < 6; ++combination) {
                writeAll(file, plain);
                CrashingFiles files;
                files.crashAt = point;
                const Status status = CryptFile(file, "Lanterns", context(files));
                // The crash point now lies beyond the last operation. This uncut run must succeed
                // and give the full result, and it ends both loops.
                if (!files.crashed()) {
                    QVERIFY(status.ok());
                    QVERIFY(readAll(file) == cipher);
                    reachedEnd = true;
                    break;
                }
                // The state on disk is fixed only here, so recovery must not look at the file or
                // the journal any earlier.
                files.settle(random);
                checkRecovery(file, plain, cipher,
                              QStringLiteral("power cut at %1, combination %2").arg(point).arg(combination));
                // The checks return only from their own method. Without this test the loop would
                // carry on from a failed state.
                if (QTest::currentTestFailed())
                    return;
            }
            if (reachedEnd)
                break;
        }
    }

    // Power cut during the recovery itself: the journal still holds, whichever way it went.
    void crashDuringRecovery_data()
    {
        QTest::addColumn<int>("choice");
        QTest::newRow("finish") << int(RecoveryChoice::Finish);
        QTest::newRow("undo") << int(RecoveryChoice::Undo);
    }
    void crashDuringRecovery()
    {
        QFETCH(int, choice);
        const QString file = m_dir.filePath(QStringLiteral("twice"));
        const QByteArray plain = pattern(5 * Region + 3, 99);
        const QByteArray cipher = encrypted(file, plain);
        std::mt19937 random(777);
        // The first cut in the middle of the run's third region.
        for (int second = 0;; ++second) {
            writeAll(file, plain);
            CrashingFiles first;
            // The first cut stays at the same operation while the second moves. It has to leave a
            // journal, or there would be no recovery to interrupt; the check below fails the test
            // in that case.
            first.crashAt = 12;
            QVERIFY(!CryptFile(file, "Lanterns", context(first)).ok());
            first.settle(random);
            if (findInterruptedRuns(FileSystem::native(), m_folder).empty())
                QFAIL("the first cut left no journal");
            CrashingFiles again;
            again.crashAt = second;
            const Status status = RecoverFile(file, "Lanterns", RecoveryChoice(choice),
                                              EngineContext{m_quiet, Clock::system(), again, Region},
                                              m_folder);
            // Recovery got through without a second cut, so its result must match the choice, and
            // there are no further points to try.
            if (!again.crashed()) {
                QVERIFY(status.ok());
                QVERIFY(readAll(file) == (RecoveryChoice(choice) == RecoveryChoice::Finish ? cipher : plain));
                break;
            }
            again.settle(random);
            // Both ways are checked whichever one was interrupted: a half-done undo must still
            // allow finishing, and a half-done finish must still allow undoing.
            checkRecovery(file, plain, cipher, QStringLiteral("second cut at %1").arg(second));
            if (QTest::currentTestFailed())
                return;
        }
    }

    // Small files in one batch share one journal record and their flushes.
    void batchOfSmallFiles()
    {
        // From a single byte up to 130,000 bytes, which is more than one region of 65,536 and
        // needs a second.
        const QList<qsizetype> lengths = {1, 511, 4096, 40000, 700, 130000};
        QStringList files;
        QList<QByteArray> plain, cipher;
        for (qsizetype i = 0; i < lengths.size(); ++i) {
            files << m_dir.filePath(QStringLiteral("small%1").arg(i));
            plain << pattern(lengths[i], uint32_t(i + 40));
            cipher << encrypted(files.last(), plain.last());
        }
        std::mt19937 random(4242);
        for (int point = 0;; ++point) {
            bool reachedEnd = false;
            for (int combination = 0; combination < 6; ++combination) {
                // A cut may have changed any file of the batch, so all are put back before each
                // round.
                for (qsizetype i = 0; i < files.size(); ++i)
                    writeAll(files[i], plain[i]);
                CrashingFiles cut;
                cut.crashAt = point;
                {
                    // The inner block destroys the batch before the disk state is settled. Its
                    // results are dropped because a cut run may well fail; the files themselves
                    // are what is judged.
                    CryptBatch batch("Lanterns", context(cut));
                    for (const QString &f : files)
                        (void)batch.add(f, m_quiet);
                    (void)batch.finish();
                }
                if (!cut.crashed()) {
                    for (qsizetype i = 0; i < files.size(); ++i)
                        QVERIFY(readAll(files[i]) == cipher[i]);
                    reachedEnd = true;
                    break;
                }
                cut.settle(random);
                const QString where = QStringLiteral("power cut at %1, combination %2").arg(point).arg(combination);
                // Noted before the loop, since recovering the files is expected to clear the
                // journal.
                const bool journalled = !findInterruptedRuns(FileSystem::native(), m_folder).empty();
                for (qsizetype i = 0; i < files.size(); ++i) {
                    // Only files the journal still names as interrupted are recovered, and these
                    // must end encrypted. The others must already be whole, in either form, which
                    // the check below covers for all of them.
                    if (journalled && hasInterruptedRun(files[i], FileSystem::native(), m_folder))
                        recoverAndCheckFile(files[i], cipher[i], where);
                    const QByteArray now = readAll(files[i]);
                    QVERIFY2(now == plain[i] || now == cipher[i], qPrintable(where));
                }
                // If there was a journal at the start, recovering each named file must have used
                // it up completely.
                QVERIFY2(findInterruptedRuns(FileSystem::native(), m_folder).empty() || !journalled,
                         qPrintable(where));
                removeJournals();
                if (QTest::currentTestFailed())
                    return;
            }
            if (reachedEnd)
                break;
        }
    }

    // A sector written halfway (below the journal's grain) is reported, never guessed.
    void tornSectorIsRefused()
    {
        const QString file = m_dir.filePath(QStringLiteral("torn"));
        const QByteArray plain = pattern(3 * Region, 5);
        const QByteArray cipher = encrypted(file, plain);
        writeAll(file, plain);
        CrashingFiles files;
        files.crashAt = 4; // within the first region's writes
        QVERIFY(!CryptFile(file, "Lanterns", context(files)).ok());
        std::mt19937 random(1);
        files.settle(random);
        // Bytes 700 to 799 come from the encrypted file and the rest is plain. They lie within the
        // sector from 512 to 1023, which so matches neither its old nor its new content. This
        // replaces whatever the cut left in the file; only the journal is kept from it.
        writeAll(file, plain.left(700) + cipher.mid(700, 100) + plain.mid(800));
        const QByteArray before = readAll(file);
        const QStringList journals = QDir(m_folder).entryList(QDir::Files);
        QVERIFY(!journals.isEmpty());
        // A refusal must leave the file as it was, so the second choice meets the same state as
        // the first.
        for (RecoveryChoice choice : {RecoveryChoice::Finish, RecoveryChoice::Undo}) {
            const Status status = RecoverFile(file, "Lanterns", choice,
                                              context(FileSystem::native()), m_folder);
            QVERIFY(status.failed());
            QVERIFY2(status.error().description.contains(QStringLiteral("the sector at byte 512 is torn")),
                     qPrintable(status.error().description));
            QVERIFY(readAll(file) == before);
        }
        // The journal stays in place after both refusals, so the interrupted run is still on
        // record.
        QCOMPARE(QDir(m_folder).entryList(QDir::Files), journals);
        for (const QString &name : journals)
            QFile::remove(m_folder + '/' + name);
    }
};

QTEST_GUILESS_MAIN(TestPowerCut)
#include "tst_powercut.moc"
