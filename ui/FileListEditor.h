// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class QAbstractButton;
class QLineEdit;
class QListWidget;
class QMimeData;

namespace obscurion {

/// The editing of the File List: adding the path field's text, taking an entry back into
/// the path field, removing entries and dropping files. While a job runs removals and drops
/// are refused.
class FileListEditor : public QObject
{
    Q_OBJECT

public:
    FileListEditor(QLineEdit *pathField, QAbstractButton *addButton, QListWidget *list,
                   std::function<bool()> jobRunningQuery, QObject *parent = nullptr);

    /// Appends the path field's text unchanged, an empty text included.
    void addPathField();
    /// Selects the entry and puts its text into the path field, as a click does; an index
    /// without an entry leaves nothing selected.
    void selectEntry(int index);
    /// Removes the selected entry and selects the one that moves into its place.
    void removeSelected();

    /// The local files and folders a drop carries, in the order of the drop.
    static QStringList droppedPaths(const QMimeData *data);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool jobRunning() const;
    bool handleListKey(QEvent *event);
    bool handleListDrag(QEvent *event);
    bool handlePathFieldDrag(QEvent *event);

    QLineEdit *m_pathField;
    QListWidget *m_list;
    std::function<bool()> m_jobRunning;
    bool m_passingKey = false;
};

} // namespace obscurion
