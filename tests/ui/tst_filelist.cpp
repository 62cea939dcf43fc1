// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileListEditor.h"
#include "MainWindow.h"
#include "ScriptedPrompter.h"

#include <QDir>
#include <QDropEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace obscurion;

namespace {

// Comparing the returned texts with a plain list checks count, wording and order at once; an empty
// list widget gives an empty list.
QStringList entries(const QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// Reads the selection, not the current row, because a list can have a current item with nothing
// selected. -1 stands for no selection, and the removal rows use the same value.
int selectedRow(const QListWidget *list)
{
    const QList<QListWidgetItem *> selected = list->selectedItems();
    return selected.isEmpty() ? -1 : list->row(selected.first());
}

// Drags the data over the widget and drops it; returns whether the drag was accepted.
bool drop(QWidget *target, QMimeData *data)
{
    const QPoint at(target->width() / 2, target->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    // Sent whether or not the drag was accepted, though a real drag would not deliver a drop after
    // a refusal. The tests that expect a refusal therefore also check that the drop event itself
    // changes nothing.
    QDropEvent dropped(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &dropped);
    return enter.isAccepted();
}

// The caller owns the result and must keep it alive until drop() returns, since the drag and drop
// events hold just a pointer to it. Nothing is looked up on disk, so the paths need not exist.
QMimeData *files(const QStringList &paths)
{
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    data->setUrls(urls);
    return data;
}

} // namespace

// Every test starts with a new window from init(), so entries, path text and the job query do not
// carry over from one test to the next.
class TestFileList : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void addAppendsTextUnchanged_data();
    void addAppendsTextUnchanged();
    void clickTakesEntryIntoPathField();
    void removal_data();
    void removal();
    void otherKeysWorkAsUsual();
    void refusedWhileJobRuns();
    void dropOnListAppendsEveryPathInOrder();
    void dropOnPathFieldTakesFirstPath();
    void dropWithoutFilesChangesNothing_data();
    void dropWithoutFilesChangesNothing();

private:
    // Goes through the path field and the add button for each text, so afterwards the path field
    // still holds the last one.
    void fill(const QStringList &texts);
    // The point is in the viewport's coordinates, so clicks at it must be sent to
    // m_list->viewport() and not to m_list. The row must exist.
    QPoint centreOf(int row) const;

    ScriptedPrompter *m_prompter = nullptr;
    MainWindow *m_window = nullptr;
    // This and m_path belong to m_window and are fetched again in init(); after cleanup() they
    // dangle.
    QListWidget *m_list = nullptr;
    QLineEdit *m_path = nullptr;
};

void TestFileList::init()
{
    m_prompter = new ScriptedPrompter;
    m_window = new MainWindow(*m_prompter);
    m_list = m_window->fileList();
    m_path = m_window->pathField();
    m_window->show();
    // Clicks are aimed at item rectangles, so the window has to be on screen and laid out before a
    // test begins.
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void TestFileList::cleanup()
{
    // The window was built with a reference to the prompter, so it goes first. Deleting the
    // prompter then runs its check for a script out of step while the test still counts as
    // running.
    delete m_window;
    delete m_prompter;
}

void TestFileList::fill(const QStringList &texts)
{
    for (const QString &text : texts) {
        m_path->setText(text);
        QTest::mouseClick(m_window->addButton(), Qt::LeftButton);
    }
}

QPoint TestFileList::centreOf(int row) const
{
    return m_list->visualItemRect(m_list->item(row)).center();
}

void TestFileList::addAppendsTextUnchanged_data()
{
    QTest::addColumn<QStringList>("added");
    QTest::newRow("one path") << QStringList{"/tmp/a.txt"};
    // Empty text is no reason to refuse: it becomes an entry of its own.
    QTest::newRow("empty text") << QStringList{""};
    QTest::newRow("spaces and quotes") << QStringList{"  \"/tmp/b c.txt\"  "};
    QTest::newRow("the same path twice") << QStringList{"/tmp/a", "/tmp/a"};
    // Neither ascending nor descending, so sorting in either direction would show.
    QTest::newRow("order kept") << QStringList{"/z", "/a", "/m"};
}

void TestFileList::addAppendsTextUnchanged()
{
    QFETCH(QStringList, added);
    fill(added);
    QCOMPARE(entries(m_list), added);
    // Adding leaves the path field as it was. last() needs a list that is not empty, which holds
    // for each row above.
    QCOMPARE(m_path->text(), added.last());
}

void TestFileList::clickTakesEntryIntoPathField()
{
    fill({"/first", "/second/longer name.txt", "/third"});
    m_path->setText(QStringLiteral("typed"));
    // setText() leaves the cursor at the end, so it is moved to the front first; the end position
    // found below must then come from the click.
    m_path->setCursorPosition(0);
    QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, centreOf(1));
    QCOMPARE(m_path->text(), QStringLiteral("/second/longer name.txt"));
    QCOMPARE(m_path->cursorPosition(), m_path->text().size());
    QCOMPARE(selectedRow(m_list), 1);
    QCOMPARE(m_list->count(), 3);
}

void TestFileList::removal_data()
{
    // With a double-click this is also the row that gets it, so -1 can be combined with the Delete
    // key alone.
    QTest::addColumn<int>("selectBefore"); // -1: nothing selected
    QTest::addColumn<bool>("doubleClick"); // otherwise the Delete key
    QTest::addColumn<QStringList>("remaining");
    QTest::addColumn<int>("selectedAfter");
    QTest::addColumn<QString>("pathField");

    // Taking "b" out of row 1 moves "c" up into that row; the selection stays on row 1 and the
    // path field follows to "c".
    QTest::newRow("double-click second of three") << 1 << true << QStringList{"a", "c"} << 1 << "c";
    // No entry moves into row 2, so nothing is selected, and the path field keeps the "c" that the
    // click put there.
    QTest::newRow("double-click last") << 2 << true << QStringList{"a", "b"} << -1 << "c";
    QTest::newRow("double-click first") << 0 << true << QStringList{"b", "c"} << 0 << "b";
    QTest::newRow("Delete second of three") << 1 << false << QStringList{"a", "c"} << 1 << "c";
    QTest::newRow("Delete last") << 2 << false << QStringList{"a", "b"} << -1 << "c";
    // Nothing goes; the "c" expected in the path field is what fill() left behind.
    QTest::newRow("Delete with nothing selected")
        << -1 << false << QStringList{"a", "b", "c"} << -1 << "c";
}

void TestFileList::removal()
{
    QFETCH(int, selectBefore);
    QFETCH(bool, doubleClick);
    QFETCH(QStringList, remaining);
    QFETCH(int, selectedAfter);
    QFETCH(QString, pathField);

    fill({"a", "b", "c"});
    if (selectBefore >= 0)
        QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, centreOf(selectBefore));
    m_list->setFocus();
    if (doubleClick)
        QTest::mouseDClick(m_list->viewport(), Qt::LeftButton, {}, centreOf(selectBefore));
    else
        QTest::keyClick(m_list, Qt::Key_Delete);

    QCOMPARE(entries(m_list), remaining);
    QCOMPARE(selectedRow(m_list), selectedAfter);
    QCOMPARE(m_path->text(), pathField);
}

void TestFileList::otherKeysWorkAsUsual()
{
    fill({"a", "b", "c"});
    QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, centreOf(0));
    m_list->setFocus();
    // The path field follows a selection made by key just as it follows a click.
    QTest::keyClick(m_list, Qt::Key_Down);
    QCOMPARE(selectedRow(m_list), 1);
    QCOMPARE(m_path->text(), QStringLiteral("b"));
    QTest::keyClick(m_list, Qt::Key_Shift);
    QTest::keyClick(m_list, Qt::Key_Backspace);
    QTest::keyClick(m_list, Qt::Key_Up);
    // Backspace is not a second Delete key: the three entries are still there, and Up has gone
    // from row 1 to row 0.
    QCOMPARE(entries(m_list), (QStringList{"a", "b", "c"}));
    QCOMPARE(selectedRow(m_list), 0);
    QCOMPARE(m_path->text(), QStringLiteral("a"));
}

void TestFileList::refusedWhileJobRuns()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    fill({"a", "b", "c"});
    // Selects "b" so that Delete has something to remove; without a selection the key would change
    // nothing even with no job running.
    QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, centreOf(1));
    m_window->setJobRunningQuery([] { return true; });

    m_list->setFocus();
    QTest::keyClick(m_list, Qt::Key_Delete);
    QTest::mouseDClick(m_list->viewport(), Qt::LeftButton, {}, centreOf(1));
    // "x" is not created in the folder, as the drag should be refused whatever the path.
    std::unique_ptr<QMimeData> data(files({folder.filePath("x")}));
    QVERIFY(!drop(m_list->viewport(), data.get()));
    QCOMPARE(entries(m_list), (QStringList{"a", "b", "c"}));

    // Arrow keys still move the selection: the list itself stays usable.
    QTest::keyClick(m_list, Qt::Key_Down);
    QCOMPARE(selectedRow(m_list), 2);

    // An empty function takes the query away. The same key now removes the selected "c", which
    // shows that the query caused the refusals above.
    m_window->setJobRunningQuery({});
    QTest::keyClick(m_list, Qt::Key_Delete);
    QCOMPARE(entries(m_list), (QStringList{"a", "b"}));
}

void TestFileList::dropOnListAppendsEveryPathInOrder()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(QDir(folder.path()).mkdir("sub folder"));
    fill({"typed"});
    // Given as "c" before "a" to show that the dropped order is kept and not sorted. The two files
    // do not exist, while the folder does and has a space in its name.
    const QStringList dropped = {folder.filePath("c.txt"), folder.filePath("a.txt"),
                                 folder.filePath("sub folder")};
    std::unique_ptr<QMimeData> data(files(dropped));
    QVERIFY(drop(m_list->viewport(), data.get()));

    // The entry typed before comes first, so the drop appends and does not replace.
    QStringList expected{"typed"};
    for (const QString &path : dropped)
        expected << QDir::toNativeSeparators(path);
    QCOMPARE(entries(m_list), expected);
    QCOMPARE(m_path->text(), QStringLiteral("typed"));
}

void TestFileList::dropOnPathFieldTakesFirstPath()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    m_path->setText(QStringLiteral("old text"));
    // Two paths for a field that holds one: the second is dropped silently and does not go to the
    // list either.
    std::unique_ptr<QMimeData> data(files({folder.filePath("one"), folder.filePath("two")}));
    QVERIFY(drop(m_path, data.get()));
    QCOMPARE(m_path->text(), QDir::toNativeSeparators(folder.filePath("one")));
    QCOMPARE(m_list->count(), 0);
}

void TestFileList::dropWithoutFilesChangesNothing_data()
{
    QTest::addColumn<bool>("onList");
    QTest::addColumn<bool>("webAddress");
    QTest::newRow("plain text on the list") << true << false;
    QTest::newRow("plain text on the path field") << false << false;
    QTest::newRow("web address on the list") << true << true;
    QTest::newRow("web address on the path field") << false << true;
}

void TestFileList::dropWithoutFilesChangesNothing()
{
    QFETCH(bool, onList);
    QFETCH(bool, webAddress);
    fill({"a"});
    m_path->setText(QStringLiteral("old text"));
    QMimeData data;
    if (webAddress)
        data.setUrls({QUrl(QStringLiteral("https://example.org/file.txt"))});
    // Set in both cases, and it looks like a path on purpose: text alone must not pass for a file,
    // nor must it be used as a substitute when the address is not a local one.
    data.setText(QStringLiteral("/tmp/dropped as text"));

    QVERIFY(!drop(onList ? m_list->viewport() : static_cast<QWidget *>(m_path), &data));
    QCOMPARE(entries(m_list), QStringList{"a"});
    QCOMPARE(m_path->text(), QStringLiteral("old text"));
}

QTEST_MAIN(TestFileList)
#include "tst_filelist.moc"
