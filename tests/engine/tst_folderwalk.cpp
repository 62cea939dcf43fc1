// SPDX-License-Identifier: GPL-3.0-or-later
#include "FolderWalk.h"
#include "JournalNames.h"
#include "NativeName.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

using namespace obscurion;

namespace {

/// Builds a tree in `root` from lines: "d NAME" a folder, "f NAME" a file, "l NAME TARGET" a
/// symbolic link. Names are native bytes (escapes such as \xff allowed in the test data).
bool build(const QString &root, const QStringList &lines)
{
    // Lines are carried out in order, and opening a file does not make its parent folder, so "d a"
    // has to come before "f a/z". A link's target is used as it stands and need not exist, which
    // is how the dangling link is made.
    for (const QString &line : lines) {
        const QStringList parts = line.split(QLatin1Char(' '));
        const QByteArray name = QFile::encodeName(root) + '/' + parts[1].toLatin1();
        // Turns "%FF" into the single byte 0xFF and "%0A" into a line break. Since lines are split
        // at spaces, a space inside a name would have to be written as "%20".
        const QByteArray unescaped = QByteArray::fromPercentEncoding(name);
        if (parts[0] == QLatin1String("d")) {
            if (!QDir().mkpath(decodeNativeName(unescaped)))
                return false;
        } else if (parts[0] == QLatin1String("f")) {
            // O_EXCL makes a name listed twice fail instead of being reused. Each file holds
            // exactly three bytes, which the summary test relies on.
            const int fd = ::open(unescaped.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            const bool written = fd >= 0 && ::write(fd, "abc", 3) == 3;
            if (fd >= 0)
                ::close(fd);
            if (!written)
                return false;
        } else if (::symlink(parts[2].toLatin1().constData(), unescaped.constData()) != 0) {
            return false;
        }
    }
    return true;
}

QString stepName(FolderWalk::Step step)
{
    switch (step) {
    case FolderWalk::Step::File:
        return QStringLiteral("file");
    case FolderWalk::Step::SkippedLink:
        return QStringLiteral("link");
    case FolderWalk::Step::SkippedOther:
        return QStringLiteral("other");
    case FolderWalk::Step::Unreadable:
        return QStringLiteral("unreadable");
    case FolderWalk::Step::FolderDone:
        return QStringLiteral("done");
    case FolderWalk::Step::End:
        break;
    }
    return QStringLiteral("end");
}

/// The walk as "kind path" lines, paths relative to the root and percent-encoded.
QStringList walkOf(const QString &root)
{
    QStringList seen;
    FolderWalk walk(root);
    // End stops the loop and is not recorded, so a complete walk closes with the line for the root
    // folder.
    for (FolderWalk::Item item = walk.next(); item.step != FolderWalk::Step::End;
         item = walk.next()) {
        // For the root itself nothing is left after the cut, which is why its line is "done " with
        // a trailing space.
        QString relative = item.path.mid(root.size());
        if (relative.startsWith(QLatin1Char('/')))
            relative.remove(0, 1);
        // Going back to native bytes before percent-encoding lets a name that is not valid UTF-8
        // be compared as plain ASCII, such as "%FF". The slash is kept so that paths stay
        // readable.
        seen << stepName(item.step) + QLatin1Char(' ') +
                    QString::fromLatin1(encodeNativeName(relative).toPercentEncoding("/"));
    }
    return seen;
}

} // namespace

// Builds small trees on disk and compares what FolderWalk hands out, step by step, with the
// expected order. The table-driven test turns a whole walk into text lines, while the others call
// next() by hand to look at single items or to change the tree between two steps. Together they
// fix the order of names, the treatment of links and journal files, and how a folder that cannot
// be read is reported.
class TestFolderWalk : public QObject
{
    Q_OBJECT

private slots:
    void walk_data()
    {
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<QStringList>("expected");
        const QString journal = QStringLiteral(".a") + QLatin1String(JournalSuffix);
        // Even an empty folder is reported as done, once.
        QTest::newRow("empty") << QStringList{} << QStringList{"done "};
        // Names sort by byte value, so "B" (0x42) comes before "a" (0x61). A folder's content
        // comes at the place of its name, and its own "done" follows everything inside it.
        QTest::newRow("nested, byte order of names, folders where their names fall")
            << QStringList{"f b", "d a", "f a/z", "d a/y", "f a/y/x", "f B", "f c", "d a/e"}
            << QStringList{"file B", "done a/e", "file a/y/x", "done a/y", "file a/z",
                           "done a", "file b",   "file c",     "done "};
        QTest::newRow("empty folders inside")
            << QStringList{"d e", "d e/f", "f g"}
            << QStringList{"done e/f", "done e", "file g", "done "};
        QTest::newRow("links to a file and to a folder are named, not followed")
            << QStringList{"f a",        "d dir",       "f dir/in",
                           "l tofile a", "l todir dir", "l dangling nowhere"}
            << QStringList{"file a",     "link dangling", "file dir/in", "done dir",
                           "link todir", "link tofile",   "done "};
        // Only files with the journal suffix are left out. The folder of the same name is still
        // walked and reported.
        QTest::newRow("journal files left out")
            << QStringList{"f a", "f " + journal, "d j", "d j/" + journal}
            << QStringList{"file a", "done j/" + journal, "done j", "done "};
        // The order by first byte is 0x01, 0x61, 0x7A, 0xC3, 0xFF.
        QTest::newRow("odd bytes in names sort as bytes")
            << QStringList{"f %FF", "f %C3%A9", "f z", "f %01", "f a%0Ab"}
            << QStringList{"file %01", "file a%0Ab", "file z", "file %C3%A9", "file %FF", "done "};
    }
    void walk()
    {
        QFETCH(QStringList, tree);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(build(dir.path(), tree));
        QCOMPARE(walkOf(dir.path()), expected);
    }

    void rootThroughALinkIsWalked()
    {
        QTemporaryDir dir;
        QVERIFY(build(dir.path(), {"d real", "f real/a", "l link real"}));
        QVERIFY(isFolder(dir.filePath("link")));
        // Links met inside a tree are not followed, but the root may itself be a link. Paths keep
        // the root as it was given: "link/a", not "real/a".
        FolderWalk walk(dir.filePath("link"));
        const FolderWalk::Item first = walk.next();
        QCOMPARE(first.step, FolderWalk::Step::File);
        QCOMPARE(first.path, dir.filePath("link/a"));
    }

    void folderThatGoesAwayBeforeItsTurnIsReported()
    {
        QTemporaryDir dir;
        QVERIFY(build(dir.path(), {"f a", "d b", "f b/x", "f c"}));
        FolderWalk walk(dir.path());
        // After this step "b" is still to come. It is removed now and must nevertheless be
        // reported, so its name has to be known to the walk already.
        QCOMPARE(walk.next().step, FolderWalk::Step::File);
        QVERIFY(QDir(dir.filePath("b")).removeRecursively());
        const FolderWalk::Item gone = walk.next();
        QCOMPARE(gone.step, FolderWalk::Step::Unreadable);
        QCOMPARE(gone.path, dir.filePath("b"));
        QCOMPARE(gone.error.number, ErrorNumber::PathNotFound);
        // An unreadable folder does not end the walk and gets no FolderDone; the next name follows
        // directly.
        QCOMPARE(walk.next().path, dir.filePath("c"));
    }

    void summaryCountsWhatTheWalkHandsOut()
    {
        QTemporaryDir dir;
        QVERIFY(build(dir.path(), {"f a", "d b", "f b/x", "l c a", "f .x.obscurion-journal"}));
        const FolderSummary summary = summarizeFolder(dir.path());
        // Counted are "a" and "b/x" with three bytes each, hence 2 files and 6 bytes. The link and
        // the journal file add nothing.
        QCOMPARE(summary.files, 2);
        QCOMPARE(summary.bytes, 6);
    }

    void missingRootIsUnreadable()
    {
        FolderWalk walk(QStringLiteral("/nonexistent/folder"));
        // A root that cannot be opened gives one Unreadable item and then End, without a
        // FolderDone.
        QCOMPARE(walk.next().step, FolderWalk::Step::Unreadable);
        QCOMPARE(walk.next().step, FolderWalk::Step::End);
    }
};

QTEST_GUILESS_MAIN(TestFolderWalk)
#include "tst_folderwalk.moc"
