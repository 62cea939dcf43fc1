// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileIdentity.h"
#include "NativeName.h"
#include "OtherNames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

using namespace obscurion;

// Checks that two names count as the same file exactly when they lead to one existing file,
// however they are spelled. The files a and b and the folder sub are made once and shared, and
// tests with relative names first make that folder the current one.
class TestFileIdentity : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    static bool make(const QString &name)
    {
        QFile f(name);
        return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(make(path("a")));
        QVERIFY(make(path("b")));
        QVERIFY(QDir(m_dir.path()).mkdir("sub"));
    }

    void sameFile_data() { addOtherNameRows(); }

    void sameFile()
    {
        QFETCH(OtherName, otherName);
        QVERIFY(QDir::setCurrent(m_dir.path()));
        const QString other = makeOtherName(m_dir.path(), "a", otherName);
        QVERIFY(!other.isEmpty());
        // Asked in both orders and with an absolute path, since the answer must not depend on
        // which name comes first or how it is written.
        QVERIFY(obscurion::sameFile("a", other));
        QVERIFY(obscurion::sameFile(other, "a"));
        QVERIFY(obscurion::sameFile(path("a"), other));
    }

    void otherFiles_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("two files") << "a"
                                   << "b";
        // Equal names are not enough: a file that does not exist has no identity to compare.
        QTest::newRow("missing") << "missing"
                                 << "missing";
        QTest::newRow("file and folder") << "a"
                                         << "sub";
    }

    void otherFiles()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QVERIFY(QDir::setCurrent(m_dir.path()));
        QVERIFY(!obscurion::sameFile(first, second));
        QVERIFY(!obscurion::sameFile(path(first), second));
    }

    void filesSeen()
    {
        QVERIFY(QDir::setCurrent(m_dir.path()));
        // Each call also records its name, so the order matters: the first name of a file gives
        // nothing, and later ones give that first name. The hard link gives "a", not the "./a"
        // asked just before. A missing file is not remembered, so asking twice still gives
        // nothing.
        FilesSeen seen;
        QCOMPARE(seen.earlierName("a"), std::nullopt);
        QCOMPARE(seen.earlierName("b"), std::nullopt);
        QCOMPARE(seen.earlierName("./a"), QString("a"));
        QCOMPARE(seen.earlierName(makeOtherName(m_dir.path(), "a", OtherName::HardLink)),
                 QString("a"));
        QCOMPARE(seen.earlierName(path("b")), QString("b"));
        QCOMPARE(seen.earlierName("missing"), std::nullopt);
        QCOMPARE(seen.earlierName("missing"), std::nullopt);
    }

    void rawNames()
    {
        // A name that is not UTF-8 is found through the codec, and is not its U+FFFD twin.
        const QByteArray raw = QFile::encodeName(m_dir.path()) + "/v\xe9.txt";
        // A lone E9 byte is not valid UTF-8, so the file is made with the raw bytes through open
        // instead of a QString.
        const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);
        QVERIFY(make(path(QStringLiteral(u"v\ufffd.txt"))));
        const QString name = decodeNativeName(raw);
        // Both files have to exist, or sameFile would say no merely because one is missing.
        QVERIFY(fileIdentity(name).has_value());
        QVERIFY(!obscurion::sameFile(name, path(QStringLiteral(u"v\ufffd.txt"))));
    }
};

QTEST_GUILESS_MAIN(TestFileIdentity)
#include "tst_fileidentity.moc"
