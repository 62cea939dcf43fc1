// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileSelectionWindow.h"

#include "Prompt.h"
#include "platform/Volumes.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QStorageInfo>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace obscurion {

namespace {

// Lets the user walk through drives and folders and pick a file, whose full path goes out in a
// signal. Each change of folder runs through enterFolder, which probes the folder first and
// touches the window's state only when it opens. m_folder is the state the rest is derived from:
// the tree, the file list, the drive choice and the paths built from bare file names. Tree items
// carry their full path under this role, since their text shows just the last part. Folders are
// held with forward slashes and become native where they are shown or handed out.
constexpr int PathRole = Qt::UserRole;

// Opening the folder for listing is what tells a drive without a medium, a missing
// folder or one we may not read; the error carries the system's own description.
QString folderError(const QString &path)
{
    // With an error_code the iterator reports a failure here instead of throwing.
    std::error_code error;
    std::filesystem::directory_iterator probe(std::filesystem::path(path.toStdU16String()), error);
    if (!error)
        return {};
    // An empty result means success to the caller, so a failure without a description gets a text
    // of its own.
    const QString description = QString::fromLocal8Bit(error.message()).trimmed();
    return description.isEmpty() ? QStringLiteral("The folder cannot be opened.") : description;
}

// The folders are always fully open, so no branch arrows are drawn.
class FolderTree : public QTreeWidget
{
public:
    using QTreeWidget::QTreeWidget;

protected:
    void drawBranches(QPainter *, const QRect &, const QModelIndex &) const override {}
};

// Gives one spelling for each folder, so that comparing with a drive's root works: "/data/a/../b/"
// becomes "/data/b".
QString cleanFolder(const QString &path)
{
    return QDir::cleanPath(QDir(path).absolutePath());
}

} // namespace

FileSelectionWindow::FileSelectionWindow(Prompter &prompter, QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_prompter(prompter), m_drive1(new QComboBox(this)), m_dir1(new FolderTree(this)),
      m_file1(new QListWidget(this)), m_label1(new QLabel(QStringLiteral("Select a file"), this))
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("File selection"));
    setModal(false);

    m_drive1->setObjectName(QStringLiteral("Drive1"));
    m_drive1->setAccessibleName(QStringLiteral("Drive"));
    m_dir1->setObjectName(QStringLiteral("Dir1"));
    m_dir1->setAccessibleName(QStringLiteral("Folder"));
    m_dir1->setHeaderHidden(true);
    m_dir1->setRootIsDecorated(false);
    m_dir1->setItemsExpandable(false);
    m_dir1->setIndentation(14);
    m_dir1->setUniformRowHeights(true);
    m_file1->setObjectName(QStringLiteral("File1"));
    m_file1->setAccessibleName(QStringLiteral("Files"));
    // Return and Enter on the file list are caught in eventFilter.
    m_file1->installEventFilter(this);
    m_label1->setObjectName(QStringLiteral("Label1"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 4);
    layout->setSpacing(4);
    layout->addWidget(m_drive1);
    // The two numbers are stretch factors: the tree and the file list share the spare height in
    // the ratio 171 to 146.
    layout->addWidget(m_dir1, 171);
    layout->addWidget(m_file1, 146);
    layout->addWidget(m_label1);
    setFixedSize(465, 376);

    // activated is sent for a choice by the user and not for setCurrentIndex, so selectDriveOf can
    // set the box without opening a folder again.
    connect(m_drive1, &QComboBox::activated, this,
            [this](int index) { changeDrive(m_drive1->itemData(index).toString()); });
    connect(m_dir1, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item) {
        if (item)
            openFolder(item->data(0, PathRole).toString());
    });
    connect(m_file1, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { showFileSize(item->text()); });
    // Follows the arrow keys, which send no click; the click connection above covers a click on
    // the item that is already current. The item is null when no row is current.
    connect(m_file1, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *item) {
        if (item)
            showFileSize(item->text());
    });
    connect(m_file1, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem *item) { chooseFile(item->text()); });

    // The drives come first, because enterFolder looks up the folder's drive among them.
    fillDrives();
    QString unused;
    // The first folder that opens wins. The errors are dropped, as falling back to the next one is
    // the answer to them; if none opens, m_folder stays empty.
    for (const QString &start : {QDir::currentPath(), QDir::homePath(), QDir::rootPath()}) {
        if (enterFolder(start, &unused))
            break;
    }
}

bool FileSelectionWindow::enterFolder(const QString &path, QString *error)
{
    const QString folder = cleanFolder(path);
    *error = folderError(folder);
    if (!error->isEmpty())
        return false;
    // Set before the fill methods, which read it. Up to here a failure has changed nothing but the
    // error text.
    m_folder = folder;
    m_lastFolderOfDrive.insert(driveOf(folder), folder);
    fillFolders();
    fillFiles();
    selectDriveOf(folder);
    return true;
}

bool FileSelectionWindow::openFolder(const QString &path)
{
    QString error;
    if (enterFolder(path, &error))
        return true;
    m_prompter.message(QStringLiteral("Error"), error, PromptIcon::Error);
    // The drive box already shows the user's new choice when the folder fails to open, so it is
    // put back to the drive of the folder still shown.
    selectDriveOf(m_folder);
    return false;
}

bool FileSelectionWindow::changeDrive(const QString &root)
{
    // With "D:/work" last shown on "D:/", choosing that drive opens "D:/work"; a drive not visited
    // yet falls back to its root.
    return openFolder(m_lastFolderOfDrive.value(root, root));
}

void FileSelectionWindow::fillDrives()
{
    const QStringList roots = userVolumes();
    m_drive1->clear();
    for (const QString &root : roots) {
        // A volume's label, not that of the volume a folder (the home folder) lies on.
        const QStorageInfo volume(root);
        const QString name = cleanFolder(volume.rootPath()) == root ? volume.name() : QString();
        QString text = QDir::toNativeSeparators(root);
        if (!name.isEmpty())
            text += QStringLiteral(" [%1]").arg(name);
        // The text is for display; the root kept as item data is what driveOf and changeDrive use.
        m_drive1->addItem(text, root);
    }
}

// The longest matching root wins, since one volume can be mounted inside another. With roots "/"
// and "/home", "/home/docs" lies in both and gets "/home". The slash added before comparing keeps
// "/homework" out of "/home". A folder under no listed root gives an empty string.
QString FileSelectionWindow::driveOf(const QString &folder) const
{
    QString best;
    for (int i = 0; i < m_drive1->count(); ++i) {
        const QString root = m_drive1->itemData(i).toString();
        const bool inside =
            folder.compare(root, Qt::CaseInsensitive) == 0 ||
            folder.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'),
                              Qt::CaseInsensitive);
        if (inside && root.size() > best.size())
            best = root;
    }
    return best;
}

void FileSelectionWindow::selectDriveOf(const QString &folder)
{
    // A folder on no listed drive leaves the choice as it was.
    const int index = m_drive1->findData(driveOf(folder));
    if (index >= 0)
        m_drive1->setCurrentIndex(index);
}

void FileSelectionWindow::fillFolders()
{
    m_dir1->clear();
    QStringList chain;
    // Climbs from the current folder to the root and puts each step in front, so "/a/b" gives "/",
    // "/a", "/a/b". The climb also ends where cdUp fails.
    for (QDir dir(m_folder);;) {
        chain.prepend(dir.absolutePath());
        if (dir.isRoot() || !dir.cdUp())
            break;
    }

    const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);
    QTreeWidgetItem *parent = nullptr;
    for (const QString &path : chain) {
        // A root has no file name, so its path is shown instead.
        const QString name =
            QDir(path).isRoot() ? QDir::toNativeSeparators(path) : QFileInfo(path).fileName();
        auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_dir1);
        item->setText(0, name);
        item->setIcon(0, openIcon);
        item->setData(0, PathRole, path);
        // Each folder becomes the child of the one before. After the loop this is the current
        // folder, which takes the subfolders below; it is not null, as the chain holds at least
        // one path.
        parent = item;
    }

    const QFileInfoList children = QDir(m_folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot,
                                                                QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &child : children) {
        auto *item = new QTreeWidgetItem(parent);
        item->setText(0, child.fileName());
        item->setIcon(0, closedIcon);
        item->setData(0, PathRole, child.absoluteFilePath());
    }
    // Expanding needs the items in place, so it comes after both loops and before the scrolling.
    m_dir1->expandAll();
    m_dir1->setCurrentItem(parent);
    revealCurrentFolder();
}

void FileSelectionWindow::revealCurrentFolder()
{
    // The folders above stay in view as long as the current one still shows.
    m_dir1->scrollToTop();
    if (m_dir1->currentItem())
        m_dir1->scrollToItem(m_dir1->currentItem(), QAbstractItemView::EnsureVisible);
}

void FileSelectionWindow::fillFiles()
{
    m_file1->clear();
    // Hidden and system files are listed too, unlike hidden folders in the tree.
    m_file1->addItems(QDir(m_folder).entryList(QDir::Files | QDir::Hidden | QDir::System,
                                               QDir::Name | QDir::IgnoreCase));
}

QString FileSelectionWindow::filePath(const QString &name) const
{
    QString path = m_folder;
    // A root such as "C:/" already ends with a slash, while "C:/docs" needs one before the name.
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return QDir::toNativeSeparators(path + name);
}

void FileSelectionWindow::showFileSize(const QString &name)
{
    const QFileInfo info(filePath(name));
    // A file that has vanished since the list was filled shows a size of 0.
    const qint64 size = info.exists() ? info.size() : 0;
    m_label1->setText(QStringLiteral("Selected file: ") + name + QStringLiteral("   Filesize: ") +
                      QString::number(size) + QStringLiteral(" Bytes"));
}

void FileSelectionWindow::chooseFile(const QString &name)
{
    // Sent before closing, so directly connected receivers run while the window is still open.
    emit fileChosen(filePath(name));
    close();
}

void FileSelectionWindow::showEvent(QShowEvent *event)
{
    // Centred on the first showing alone; later ones keep the place the user gave the window. At
    // 465 by 376 the corner goes 232 left of and 187 above the centre of the usable screen area.
    if (!m_placed) {
        m_placed = true;
        const QScreen *where = parentWidget() ? parentWidget()->screen() : screen();
        if (where)
            move(where->availableGeometry().center() - rect().center());
    }
    QDialog::showEvent(event);
    // The tree was filled before the window was first shown, so the scrolling is done again with
    // the size it now has.
    revealCurrentFolder();
}

bool FileSelectionWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_file1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_file1->currentItem()) {
            chooseFile(m_file1->currentItem()->text());
            // The key is used up here, so neither the list nor the dialog acts on it as well.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace obscurion
