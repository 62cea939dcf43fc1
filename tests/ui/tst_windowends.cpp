// SPDX-License-Identifier: GPL-3.0-or-later
// The window's ends that come from outside while a job rewrites a file: every signal that
// would end the program, and a lost display. Each runs the window in a process of its own
// on an X display of its own, as a desktop would.
#include "EngineFakes.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>
#include <memory>

using namespace obscurion::testing;

// Runs one encrypt job per data row in a separate window process, disturbs it once it has begun
// writing, and then checks its exit, its output and the file. Around each row, init makes a fresh
// folder and X server and cleanup removes them, so rows cannot affect one another. The test body
// may stop the server itself, which is how the lost display is produced. Rows end in one of two
// ways: the file is byte for byte what it was, or, where the signal was ignored from the start,
// the job has finished and changed it.
class TestWindowEnds : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_display;
    QString m_displayName;

    /// Starts Xvfb on a display number of its choosing.
    bool startDisplay()
    {
        m_display = std::make_unique<QProcess>();
        m_display->setProcessChannelMode(QProcess::SeparateChannels);
        m_display->start(QStringLiteral("Xvfb"),
                         {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        if (!m_display->waitForStarted())
            return false;
        // Xvfb writes the number and a line feed once it is ready for clients, so waiting for the
        // line feed also waits for the server. The number may arrive in pieces; "12\n" becomes
        // ":12". If the server exits or stays silent for 30 seconds the loop ends, and an empty
        // number makes the start fail.
        QByteArray number;
        while (!number.contains('\n') && m_display->waitForReadyRead(30000))
            number += m_display->readAllStandardOutput();
        m_displayName = ':' + QString::fromLatin1(number.trimmed());
        return number.trimmed().size() > 0;
    }

    void stopDisplay()
    {
        // In the "display lost" row the test has already stopped the server, so the call from
        // cleanup must find nothing left to do.
        if (!m_display)
            return;
        m_display->kill();
        m_display->waitForFinished();
        m_display.reset();
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            QSKIP("Xvfb is missing");
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY2(startDisplay(), "Xvfb did not start");
    }

    void cleanup()
    {
        stopDisplay();
        m_dir.reset();
    }

    void aStopLeavesTheFileAsItWas_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("ignoredAtStart");
        for (int number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                           SIGPROF, SIGXCPU, SIGIO, SIGPWR})
            QTest::addRow("%s", sigabbrev_np(number)) << number << false;
        // The real-time signals have no abbreviation for sigabbrev_np to return, and their numbers
        // are known only at run time, so these rows are named by hand.
        QTest::newRow("RTMIN") << int(SIGRTMIN) << false;
        QTest::newRow("RTMAX") << int(SIGRTMAX) << false;
        // Signal 0 stands for no signal at all: the test takes the display away instead.
        QTest::newRow("display lost") << 0 << false;
        // As nohup starts a program: the request does not reach it, and the job goes on.
        QTest::newRow("HUP ignored at start") << int(SIGHUP) << true;
    }

    void aStopLeavesTheFileAsItWas()
    {
        QFETCH(int, signal);
        QFETCH(bool, ignoredAtStart);
        const QByteArray plain = patternBytes(16 << 20, 5);
        const QString file = m_dir->filePath(QStringLiteral("file"));
        QVERIFY(writeAll(file, plain));

        QProcess window;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_displayName);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        window.setProcessEnvironment(environment);
        window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A signal set to be ignored stays ignored across exec. The shell receives the program as
        // $0 and the file as $@, and exec keeps the process id, so the kill below reaches the
        // window and not a shell in front of it.
        if (ignoredAtStart)
            window.start(QStringLiteral("/bin/sh"),
                         {"-c", "trap '' HUP; exec \"$0\" \"$@\"", WINDOW_JOB, file});
        else
            window.start(QStringLiteral(WINDOW_JOB), {file});
        QVERIFY(window.waitForStarted());
        QByteArray said;
        // The disturbance must come after the first write; sent earlier, it would find the file
        // untouched and prove nothing about restoring it.
        while (!said.contains("working\n") && window.waitForReadyRead(30000))
            said += window.readAllStandardOutput();
        QVERIFY2(said.contains("working\n"), said.constData());

        if (signal == 0)
            stopDisplay();
        else
            ::kill(pid_t(window.processId()), signal);
        QVERIFY(window.waitForFinished(60000));
        said += window.readAllStandardOutput();
        // A signal left to its default action would show as CrashExit here, so this proves the
        // window ended by itself.
        QCOMPARE(window.exitStatus(), QProcess::NormalExit);
        const QByteArray now = readAll(file);
        if (ignoredAtStart) {
            QCOMPARE(said, QByteArray("working\nended\n"));
            QVERIFY(now != plain);
            QCOMPARE(now.size(), plain.size());
        } else {
            // Qt ends the program itself when the display has gone, with status 1.
            QCOMPARE(window.exitCode(), signal == 0 ? 1 : 0);
            // With the display gone only the exit code and the file are checked, not the closing
            // words.
            if (signal != 0)
                QCOMPARE(said, QByteArray("working\nended interrupted\n"));
            QVERIFY(now == plain);
        }
        // Hidden files are listed too, so a temporary file left behind by the job fails the row,
        // whichever way it ended.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("file")});
    }
};

QTEST_GUILESS_MAIN(TestWindowEnds)
#include "tst_windowends.moc"
