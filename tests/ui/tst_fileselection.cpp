// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileSelectionWindow.h"
#include "MainWindow.h"
#include "ScriptedPrompter.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace obscurion;

namespace {

// False if the file can't be opened or takes fewer bytes than asked; size 0 still creates the file
// and gives true. The file is closed on return, so its size on disk is final by then.
bool writeFile(const QString &path, qsizetype size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(size, 'x')) == size;
}

QStringList names(const QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// A real double-click: the first press selects, the second arrives as the double-click.
void doubleClick(QWidget *viewport, const QPoint &at)
{
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
}

// Searches all levels, but finds just the folders that the tree holds at that moment. Returns null
// if there is none, and the first match if a name occurs more than once.
QTreeWidgetItem *folderItem(QTreeWidget *tree, const QString &name)
{
    const QList<QTreeWidgetItem *> found =
        tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

} // namespace

// The window is new for each test, but the folder on disk is shared by all of them, so init() has
// to put its contents right again each time.
class TestFileSelection : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowShape();
    void browseShowsOneWindowWithoutBlocking();
    void listsFilesHiddenOnesIncluded();
    void clickShowsNameAndSize();
    void sizeOfUnreadableFileIsZero();
    void doubleClickFillsPathFieldAndCloses();
    void folderChangeRefreshesFiles();
    void drivesStartWithTheRoot();
    void driveErrorKeepsTheFolder();

private:
    // Returns null if the window doesn't appear or the folder can't be opened, so callers check
    // the result before using it. The window belongs to m_window.
    FileSelectionWindow *openOnFolder();

    QTemporaryDir m_folder;
    ScriptedPrompter *m_prompter = nullptr;
    MainWindow *m_window = nullptr;
};

void TestFileSelection::init()
{
    QVERIFY(m_folder.isValid());
    // Writing the files again before each test also brings back "a.txt" after the test that
    // deletes it. The size is the one expected in the label after a click.
    QVERIFY(writeFile(m_folder.filePath("a.txt"), 1536));
    QVERIFY(writeFile(m_folder.filePath(".hidden"), 3));
    QVERIFY(writeFile(m_folder.filePath("B second.bin"), 0));
    // mkpath() also succeeds when the folders are already there, as they are from the second test
    // on. If "sub" could not be made, writing "inner.txt" into it fails next.
    QDir(m_folder.path()).mkpath("sub/deeper");
    QVERIFY(writeFile(m_folder.filePath("sub/inner.txt"), 7));
    m_prompter = new ScriptedPrompter;
    m_window = new MainWindow(*m_prompter);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void TestFileSelection::cleanup()
{
    // Takes the file selection window along, being its parent, and has to go before the prompter
    // that it refers to.
    delete m_window;
    delete m_prompter;
}

FileSelectionWindow *TestFileSelection::openOnFolder()
{
    // With true the window is created if there is none yet; with false the call just looks for
    // one.
    FileSelectionWindow *form2 = m_window->fileSelectionWindow(true);
    form2->show();
    if (!QTest::qWaitForWindowExposed(form2) || !form2->openFolder(m_folder.path()))
        return nullptr;
    return form2;
}

void TestFileSelection::windowShape()
{
    // Asked before the call with true, since afterwards the window exists and this could no longer
    // hold.
    QCOMPARE(m_window->fileSelectionWindow(false), nullptr);
    FileSelectionWindow *form2 = m_window->fileSelectionWindow(true);
    QCOMPARE(form2->objectName(), QStringLiteral("Form2"));
    QCOMPARE(form2->windowTitle(), QStringLiteral("File selection"));
    QVERIFY(!form2->isVisible());
    QCOMPARE(form2->size(), QSize(465, 376));
    // Equal limits mean that the user can't resize the window.
    QCOMPARE(form2->minimumSize(), form2->maximumSize());
    QVERIFY(!form2->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!form2->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    // Owned by the main window, so it stays out of the taskbar.
    QCOMPARE(form2->parentWidget(), m_window);
    QCOMPARE(form2->Label1()->text(), QStringLiteral("Select a file"));

    form2->show();
    QVERIFY(QTest::qWaitForWindowExposed(form2));
    const QPoint offset =
        form2->geometry().center() - form2->screen()->availableGeometry().center();
    // manhattanLength() adds the distances across and down, so 3 and 1 pixels off still pass while
    // 3 and 2 do not.
    QVERIFY2(offset.manhattanLength() <= 4, "centred on the screen");
}

void TestFileSelection::browseShowsOneWindowWithoutBlocking()
{
    QTest::mouseClick(m_window->browseButton(), Qt::LeftButton);
    // This line is reached because the click returns at once; a window run as a blocking dialog
    // would hold the test inside the click.
    FileSelectionWindow *form2 = m_window->fileSelectionWindow(false);
    QVERIFY(form2);
    QVERIFY(form2->isVisible());
    QVERIFY(!form2->isModal());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QVERIFY(m_window->isEnabled());

    // Browsing again from the menu must find the open window. The same pointer shows that it is
    // reused, and the count of children that no second one was made beside it.
    m_window->browseAction()->trigger();
    QCOMPARE(m_window->fileSelectionWindow(false), form2);
    QCOMPARE(m_window->findChildren<FileSelectionWindow *>().size(), 1);
}

void TestFileSelection::listsFilesHiddenOnesIncluded()
{
    FileSelectionWindow *form2 = openOnFolder();
    QVERIFY(form2);
    // Sorted without regard to case: by character code "B" (66) would come before "a" (97).
    QCOMPARE(names(form2->File1()), (QStringList{".hidden", "a.txt", "B second.bin"}));
    QTreeWidgetItem *sub = folderItem(form2->Dir1(), QStringLiteral("sub"));
    QVERIFY(sub);
    // The opened folder itself is current in the tree, and its subfolders hang below it.
    QCOMPARE(form2->Dir1()->currentItem(), sub->parent());
    QCOMPARE(sub->parent()->text(0), QDir(m_folder.path()).dirName());
}

void TestFileSelection::clickShowsNameAndSize()
{
    FileSelectionWindow *form2 = openOnFolder();
    QVERIFY(form2);
    QListWidget *files = form2->File1();
    const QList<QListWidgetItem *> found = files->findItems("a.txt", Qt::MatchExactly);
    // Checked before first() is used, which must not be called on an empty list.
    QCOMPARE(found.size(), 1);
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {},
                      files->visualItemRect(found.first()).center());
    QCOMPARE(form2->Label1()->text(),
             QStringLiteral("Selected file: a.txt   Filesize: 1536 Bytes"));
    // One click shows the file but does not choose it; the path field stays empty until a
    // double-click.
    QCOMPARE(m_window->pathField()->text(), QString());
}

void TestFileSelection::sizeOfUnreadableFileIsZero()
{
    FileSelectionWindow *form2 = openOnFolder();
    QVERIFY(form2);
    // The file goes after the list was filled, so the window is asked about a name whose file is
    // no longer there. It has to show 0 and not an error box or an old size.
    QVERIFY(QFile::remove(m_folder.filePath("a.txt")));
    form2->showFileSize(QStringLiteral("a.txt"));
    QCOMPARE(form2->Label1()->text(), QStringLiteral("Selected file: a.txt   Filesize: 0 Bytes"));
}

void TestFileSelection::doubleClickFillsPathFieldAndCloses()
{
    FileSelectionWindow *form2 = openOnFolder();
    QVERIFY(form2);
    QListWidget *files = form2->File1();
    // value(0) gives a null pointer for an empty result, so the check below fails cleanly where
    // first() would be invalid.
    QListWidgetItem *item = files->findItems("B second.bin", Qt::MatchExactly).value(0);
    QVERIFY(item);
    doubleClick(files->viewport(), files->visualItemRect(item).center());

    QCOMPARE(m_window->pathField()->text(),
             QDir::toNativeSeparators(m_folder.path() + QStringLiteral("/B second.bin")));
    QCOMPARE(m_window->fileList()->count(), 0);
    // The window may go a little after the double-click, so this runs the event loop and asks
    // again until the lookup finds none or the time is up.
    QTRY_COMPARE(m_window->fileSelectionWindow(false), nullptr);
}

void TestFileSelection::folderChangeRefreshesFiles()
{
    FileSelectionWindow *form2 = openOnFolder();
    QVERIFY(form2);
    QTreeWidget *folders = form2->Dir1();
    QTreeWidgetItem *sub = folderItem(folders, QStringLiteral("sub"));
    QVERIFY(sub);
    doubleClick(folders->viewport(), folders->visualItemRect(sub).center());
    QCOMPARE(form2->currentFolder(), QDir::cleanPath(m_folder.filePath("sub")));
    QCOMPARE(names(form2->File1()), QStringList{"inner.txt"});
    // Opening a folder also brings its own subfolders into the tree.
    QVERIFY(folderItem(folders, QStringLiteral("deeper")));

    // Going back up: the parent is one of the open folders above.
    QTreeWidgetItem *up = folderItem(folders, QDir(m_folder.path()).dirName());
    // The item is looked up by name after the change, so no pointer from before it is relied on.
    QVERIFY(up);
    doubleClick(folders->viewport(), folders->visualItemRect(up).center());
    QCOMPARE(form2->currentFolder(), QDir::cleanPath(m_folder.path()));
    QCOMPARE(names(form2->File1()).size(), 3);
    // Neither change of folder brought up a message.
    QVERIFY(m_prompter->shown.isEmpty());
}

void TestFileSelection::drivesStartWithTheRoot()
{
    // The window is left as created, neither shown nor sent to a folder, so this checks what it
    // sets up by itself.
    FileSelectionWindow *form2 = m_window->fileSelectionWindow(true);
    QComboBox *drives = form2->Drive1();
    QVERIFY(drives->count() >= 1);
    // The path is kept as the item's data, apart from the text that the box displays. The first
    // drive has to be the root.
    QCOMPARE(drives->itemData(0).toString(), QDir::cleanPath(QDir::rootPath()));
    const QString drive = drives->currentData().toString();
    QVERIFY(form2->currentFolder().startsWith(drive));
}

void TestFileSelection::driveErrorKeepsTheFolder()
{
    FileSelectionWindow *form2 = openOnFolder();
    QVERIFY(form2);
    const int driveBefore = form2->Drive1()->currentIndex();
    // A path below the test's own folder that was not created, so the change is sure to fail on
    // any machine.
    QVERIFY(!form2->changeDrive(m_folder.filePath("no such drive")));

    // Exactly one box, checked before first() reads it.
    QCOMPARE(m_prompter->shown.size(), 1);
    const ScriptedPrompter::Shown &box = m_prompter->shown.first();
    QCOMPARE(box.title, QStringLiteral("Error"));
    QCOMPARE(box.icon, PromptIcon::Error);
    QVERIFY(!box.text.isEmpty());
    // A failed change must leave folder, file list and drive box in agreement, so all three are
    // compared with the state before.
    QCOMPARE(form2->currentFolder(), QDir::cleanPath(m_folder.path()));
    QCOMPARE(names(form2->File1()).size(), 3);
    QCOMPARE(form2->Drive1()->currentIndex(), driveBefore);
}

QTEST_MAIN(TestFileSelection)
#include "tst_fileselection.moc"
