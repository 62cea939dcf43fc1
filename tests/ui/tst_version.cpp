// SPDX-License-Identifier: GPL-3.0-or-later
// The version is set once, in the build; the texts that show it and the record the
// start-up check reads must all say the same, or a raised version would end the program.
#include "HelpTexts.h"
#include "ObscurionVersion.h"
#include "ScriptedPrompter.h"
#include "VersionInfo.h"
#include "platform/Platform.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace obscurion;

// Ties the places that give a version to the one compiled in: the platform's version record, the
// start-up check, the version text, the about box and the command-line tool. Each test takes
// compiledVersion() as the expected value, so a change to the number needs no edit here. The tests
// share no state and can run in any order.
class tst_Version : public QObject
{
    Q_OBJECT

private slots:
    void recordBuiltIntoTheExecutableMatchesTheCompiledVersion()
    {
        SystemPlatform platform;
        const auto record = platform.versionRecord();
        QVERIFY(record.has_value());
        QCOMPARE(*record, compiledVersion());

        // The check must also pass silently: a message left in the prompter fails the test even
        // when the check returns true.
        ScriptedPrompter prompter;
        QVERIFY(checkVersionInformation(platform, prompter));
        QVERIFY(prompter.shown.isEmpty());
    }

    void textIsMajorDotTwoDigitMinor()
    {
        const VersionRecord version = compiledVersion();
        // The minor number is padded to two digits: 1 and 5 give "1.05", 1 and 12 give "1.12".
        QCOMPARE(
            version.text,
            QStringLiteral("%1.%2").arg(version.major).arg(version.minor, 2, 10, QLatin1Char('0')));
    }

    void aboutBoxShowsTheRecordedNumbers()
    {
        const VersionRecord version = compiledVersion();
        // Unlike the short text, nothing is padded here: 1, 5 and 0 must end the box as "Version:
        // 1.5.0".
        QVERIFY(aboutText().endsWith(QStringLiteral("\r\nVersion: %1.%2.%3")
                                         .arg(version.major)
                                         .arg(version.minor)
                                         .arg(version.revision)));
    }

    void commandLineToolShowsTheVersionText()
    {
        QProcess cli;
        cli.start(QStringLiteral(OBSCURION_CLI), {QStringLiteral("--version")});
        // False also when the tool could not be started, so the exit code and output below are
        // read only after a real run.
        QVERIFY(cli.waitForFinished(30000));
        QCOMPARE(cli.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(cli.readAllStandardOutput()),
                 QStringLiteral("obscurion-cli %1\n").arg(compiledVersion().text));
    }
};

QTEST_GUILESS_MAIN(tst_Version)
#include "tst_version.moc"
