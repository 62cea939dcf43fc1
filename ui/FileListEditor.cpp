// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileListEditor.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QUrl>

namespace obscurion {

// Turns clicks, keys and drops on a list widget and a path field into edits of the list. Signals
// from the button and the list arrive through connections, while key presses and drags are caught
// by an event filter that hands them to one handler for each watched widget. Whatever picks an
// entry ends in selectEntry, which keeps the selection and the path field in step. The job query
// is asked anew at each event, so the handlers need no notice when a job starts or ends.
FileListEditor::FileListEditor(QLineEdit *pathField, QAbstractButton *addButton, QListWidget *list,
                               std::function<bool()> jobRunningQuery, QObject *parent)
    : QObject(parent), m_pathField(pathField), m_list(list),
      m_jobRunning(std::move(jobRunningQuery))
{
    connect(addButton, &QAbstractButton::clicked, this, &FileListEditor::addPathField);
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { selectEntry(m_list->row(item)); });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] {
        if (!jobRunning())
            removeSelected();
    });

    // Key presses reach the list itself but drags reach its viewport, so both are watched. The
    // filter installed last runs first, which lets this one see a drop before the view's own
    // handling.
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    m_list->setAcceptDrops(true);
    m_list->viewport()->setAcceptDrops(true);
    m_pathField->installEventFilter(this);
    m_pathField->setAcceptDrops(true);
}

bool FileListEditor::jobRunning() const
{
    // Calling an empty std::function would throw; without a query no job counts as running.
    return m_jobRunning && m_jobRunning();
}

void FileListEditor::addPathField()
{
    m_list->addItem(m_pathField->text());
}

void FileListEditor::selectEntry(int index)
{
    // item() gives null for a row outside the list, -1 and the count included.
    QListWidgetItem *item = m_list->item(index);
    if (!item) {
        m_list->setCurrentRow(-1);
        m_list->clearSelection();
        return;
    }
    m_list->setCurrentItem(item);
    m_pathField->setText(item->text());
    // Puts the cursor behind the last character without marking text, so the end of a long path is
    // in view.
    m_pathField->end(false);
}

void FileListEditor::removeSelected()
{
    // The current item can be unselected; then the index is -1, takeItem gives null, the delete
    // does nothing and selectEntry clears the selection.
    const int index =
        m_list->currentItem() && m_list->currentItem()->isSelected() ? m_list->currentRow() : -1;
    // takeItem hands over ownership, hence the delete. Of rows 0 to 2, removing 1 makes the old
    // row 2 the new row 1, which is selected next; removing row 2 leaves nothing selected.
    delete m_list->takeItem(index);
    selectEntry(index);
}

QStringList FileListEditor::droppedPaths(const QMimeData *data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            paths.append(QDir::toNativeSeparators(url.toLocalFile()));
    }
    return paths;
}

bool FileListEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list)
        return event->type() == QEvent::KeyPress && handleListKey(event);
    if (watched == m_pathField)
        return handlePathFieldDrag(event);
    // The only other object watched is the list's viewport. It is not asked for here: its
    // last events come while the list is half destroyed.
    return handleListDrag(event);
}

bool FileListEditor::handleListKey(QEvent *event)
{
    // The key sent on below comes through this filter a second time; returning false then lets the
    // list handle it instead of looping.
    if (m_passingKey || jobRunning())
        return false;
    if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
        removeSelected();
        return true;
    }
    // Any other key works as usual; a selection it moves is taken into the path field
    // as a click would.
    const int before = m_list->currentRow();
    m_passingKey = true;
    // sendEvent returns after the list has handled the key, so the row read afterwards is the new
    // one.
    QCoreApplication::sendEvent(m_list, event);
    m_passingKey = false;
    // The inner delivery already passed an unused key on to the parents.
    event->accept();
    const int after = m_list->currentRow();
    if (after != before && after >= 0)
        selectEntry(after);
    return true;
}

bool FileListEditor::handleListDrag(QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // The enter and move events both derive from QDropEvent, so one cast serves both.
        auto *drag = static_cast<QDropEvent *>(event);
        if (!jobRunning() && !droppedPaths(drag->mimeData()).isEmpty())
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const QStringList paths = droppedPaths(drop->mimeData());
        // Asked again at the drop, as a job may have started since the drag entered. True is
        // returned for a refused drop too, which keeps the view from handling it itself.
        if (jobRunning() || paths.isEmpty()) {
            drop->ignore();
            return true;
        }
        m_list->addItems(paths);
        drop->acceptProposedAction();
        return true;
    }
    default:
        return false;
    }
}

bool FileListEditor::handlePathFieldDrag(QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDropEvent *>(event);
        if (!droppedPaths(drag->mimeData()).isEmpty())
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const QStringList paths = droppedPaths(drop->mimeData());
        if (paths.isEmpty()) {
            drop->ignore();
            return true;
        }
        // The field holds one path: the first one dropped replaces the text, the rest are left
        // out.
        m_pathField->setText(paths.first());
        drop->acceptProposedAction();
        return true;
    }
    default:
        return false;
    }
}

} // namespace obscurion
