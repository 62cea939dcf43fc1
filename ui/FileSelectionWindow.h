// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QHash>

class QComboBox;
class QLabel;
class QListWidget;
class QTreeWidget;

namespace obscurion {

class Prompter;

/// The File selection window: a drive list, a folder list and the folder's files. A
/// double-click on a file hands its path on and closes the window.
class FileSelectionWindow : public QDialog
{
    Q_OBJECT

public:
    explicit FileSelectionWindow(Prompter &prompter, QWidget *owner = nullptr);

    QComboBox *Drive1() const { return m_drive1; }
    QTreeWidget *Dir1() const { return m_dir1; }
    QListWidget *File1() const { return m_file1; }
    QLabel *Label1() const { return m_label1; }

    QString currentFolder() const { return m_folder; }
    /// Shows that folder and its files; on failure shows the system's description in an
    /// error box and stays where it was.
    bool openFolder(const QString &path);
    /// Opens the folder last shown on that drive (its root at first).
    bool changeDrive(const QString &root);
    /// The path of a file of the current folder.
    QString filePath(const QString &name) const;
    /// "Selected file: ..." for a file of the current folder.
    void showFileSize(const QString &name);
    /// Hands the file's path on and closes the window.
    void chooseFile(const QString &name);

signals:
    void fileChosen(const QString &path);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool enterFolder(const QString &path, QString *error);
    void fillDrives();
    void selectDriveOf(const QString &folder);
    QString driveOf(const QString &folder) const;
    void fillFolders();
    void revealCurrentFolder();
    void fillFiles();

    Prompter &m_prompter;
    QComboBox *m_drive1;
    QTreeWidget *m_dir1;
    QListWidget *m_file1;
    QLabel *m_label1;
    QString m_folder;
    QHash<QString, QString> m_lastFolderOfDrive;
    bool m_placed = false;
};

} // namespace obscurion
