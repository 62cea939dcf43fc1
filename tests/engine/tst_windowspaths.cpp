// SPDX-License-Identifier: GPL-3.0-or-later
#include "LongPath.h"
#include "ReparseTag.h"

#include <QTest>

using namespace obscurion;

// Table-driven checks of two Windows path helpers, where each _data slot fills the rows that the
// slot of the same name runs one at a time. extendedLengthPath gets short and long paths of
// several forms, and the expected column holds the exact text it must return, prefixed or
// unchanged. isLinkReparseTag gets raw reparse tags and must tell links from other files that
// carry a reparse point.
class TestWindowsPaths : public QObject
{
    Q_OBJECT

private slots:
    void extendedForm_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        const QString folder = QStringLiteral("\\folder").repeated(40); // 280 characters
        const QString drive = QStringLiteral("C:") + folder + QStringLiteral("\\a.txt");
        QTest::newRow("short") << QStringLiteral("C:\\a.txt") << QStringLiteral("C:\\a.txt");
        // The drive's 2 characters and ExtendedPathFrom - 3 more make a path of ExtendedPathFrom -
        // 1 characters.
        QTest::newRow("one below") << QStringLiteral("C:") + QString(ExtendedPathFrom - 3, 'a')
                                   << QStringLiteral("C:") + QString(ExtendedPathFrom - 3, 'a');
        QTest::newRow("drive past the limit") << drive << QStringLiteral("\\\\?\\") + drive;
        QTest::newRow("lower-case drive")
            << QStringLiteral("d:") + folder << QStringLiteral("\\\\?\\d:") + folder;
        // A share's two leading backslashes give way to the UNC prefix; they are not kept behind
        // it.
        QTest::newRow("unc") << QStringLiteral("\\\\server\\share") + folder
                             << QStringLiteral("\\\\?\\UNC\\server\\share") + folder;
        QTest::newRow("already extended")
            << QStringLiteral("\\\\?\\C:") + folder << QStringLiteral("\\\\?\\C:") + folder;
        QTest::newRow("device") << QStringLiteral("\\\\.\\C:") + folder
                                << QStringLiteral("\\\\.\\C:") + folder;
        QTest::newRow("relative stays")
            << QStringLiteral("a") + folder << QStringLiteral("a") + folder;
        // Without a separator after the colon the path depends on the drive's current folder,
        // which Windows does not resolve behind the extended prefix.
        QTest::newRow("drive-relative stays")
            << QStringLiteral("C:a") + folder << QStringLiteral("C:a") + folder;
    }

    void extendedForm()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(extendedLengthPath(path), expected);
    }

    void linkTags_data()
    {
        QTest::addColumn<uint>("tag");
        QTest::addColumn<bool>("link");
        // In these rows the links have bit 0x20000000 set (0xA...) and the others have it clear
        // (0x8... and 0x9...).
        QTest::newRow("symbolic link") << 0xA000000Cu << true;
        QTest::newRow("junction") << 0xA0000003u << true;
        QTest::newRow("WSL link") << 0xA000001Du << true;
        QTest::newRow("OneDrive file on demand") << 0x9000001Au << false;
        QTest::newRow("OneDrive, another kind") << 0x9000601Au << false;
        QTest::newRow("compact /EXE") << 0x80000017u << false;
        QTest::newRow("deduplicated") << 0x80000013u << false;
        QTest::newRow("app execution alias") << 0x8000001Bu << false;
    }

    void linkTags()
    {
        QFETCH(uint, tag);
        QFETCH(bool, link);
        QCOMPARE(isLinkReparseTag(tag), link);
    }
};

QTEST_GUILESS_MAIN(TestWindowsPaths)
#include "tst_windowspaths.moc"
