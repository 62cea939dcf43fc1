// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <functional>

class QAbstractButton;
class QAction;
class QCheckBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QRadioButton;
class QTimer;

namespace obscurion {

class ChecksumWindow;
class FileListEditor;
class FileSelectionWindow;
class HintLine;
class PictureButton;
class Prompter;

/// The main window: the path field and the File List on the left, password, method, job
/// buttons, options, Pause/STOP, the Status line and the statistics on the right. The
/// accessors are named for what each control does; the form names stay as object names.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(Prompter &prompter, QWidget *parent = nullptr);
    ~MainWindow() override;

    Prompter &prompter() const { return m_prompter; }

    QLineEdit *pathField() const { return m_pathField; }
    QPushButton *browseButton() const { return m_browseButton; }
    QPushButton *addButton() const { return m_addButton; }
    QLabel *fileListCaption() const { return m_fileListCaption; }
    QLabel *jobCounter() const { return m_jobCounter; }
    QListWidget *fileList() const { return m_fileList; }
    QLabel *hintLine() const { return m_hintLine; }

    QGroupBox *passwordGroup() const { return m_passwordGroup; }
    QLabel *passwordCaption() const { return m_passwordCaption; }
    QLineEdit *passwordField() const { return m_passwordField; }
    QLabel *passwordLength() const { return m_passwordLength; }
    QCheckBox *maskBox() const { return m_maskBox; }
    QGroupBox *methodGroup() const { return m_methodGroup; }
    QLabel *methodCaption() const { return m_methodCaption; }
    QRadioButton *encryptOption() const { return m_encryptOption; }
    QRadioButton *selfDecryptOption() const { return m_selfDecryptOption; }
    QAbstractButton *encryptButton() const;

    QGroupBox *otherGroup() const { return m_otherGroup; }
    QAbstractButton *shredButton() const;
    QAbstractButton *checksumButton() const;
    QGroupBox *optionsGroup() const { return m_optionsGroup; }
    QAbstractButton *beepOnEndBox() const;
    QAbstractButton *boostBox() const;
    QAbstractButton *autoShutDownBox() const;

    QLabel *jobPicture() const { return m_jobPicture; }
    QPushButton *pauseButton() const { return m_pauseButton; }
    QPushButton *stopButton() const { return m_stopButton; }
    QLabel *statusLine() const { return m_statusLine; }
    QLabel *speedCaption() const { return m_speedCaption; }
    QLabel *speedLabel() const { return m_speedLabel; }
    QLabel *timeLeftCaption() const { return m_timeLeftCaption; }
    QLabel *bytesLeftCaption() const { return m_bytesLeftCaption; }
    QLabel *bytesLeftLabel() const { return m_bytesLeftLabel; }
    QLabel *timeLeftLabel() const { return m_timeLeftLabel; }
    QLabel *finishTimeCaption() const { return m_finishTimeCaption; }
    QLabel *finishTimeLabel() const { return m_finishTimeLabel; }
    QTimer *titleTimer() const { return m_titleTimer; }

    QMenu *fileMenu() const { return m_fileMenu; }
    QMenu *toolsMenu() const { return m_toolsMenu; }
    QMenu *helpMenu() const { return m_helpMenu; }
    QMenu *autoTransparencyMenu() const { return m_autoTransparencyMenu; }
    QAction *browseAction() const { return m_browseAction; }
    QAction *exitAction() const { return m_exitAction; }
    QAction *asciiCodeAction() const { return m_asciiCodeAction; }
    QAction *passwordGeneratorAction() const { return m_passwordGeneratorAction; }
    QAction *byteCounterAction() const { return m_byteCounterAction; }
    QAction *setupAutoTransAction() const { return m_setupAutoTransAction; }
    QAction *autoTransEnabledAction() const { return m_autoTransEnabledAction; }
    QAction *shortcutAction() const { return m_shortcutAction; }
    /// The Help menu's items, in the order of helpItems().
    const QList<QAction *> &helpActions() const { return m_helpActions; }
    QAction *aboutAction() const { return m_aboutAction; }

    /// Sets the pictures, pressed pictures and mouse pointers of the picture buttons and
    /// toggles and the activity picture.
    void applyPictures();

    /// The File selection window and the checksum window, created hidden on demand.
    FileSelectionWindow *fileSelectionWindow(bool create);
    ChecksumWindow *checksumWindow(bool create);
    /// Creates the File selection window if needed and shows it without blocking.
    void showFileSelection();

    /// Asked on every close request; returning false keeps the window open.
    void setCloseHandler(std::function<bool()> handler);

    /// Whether a job runs, as the job runner says; no job runs until one is connected.
    bool jobRunning() const;
    void setJobRunningQuery(std::function<bool()> query);

    FileListEditor *fileListEditor() const { return m_fileListEditor; }
    /// Shows the tooltip of the control under the mouse on the Hint line.
    HintLine *hints() const { return m_hints; }

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *createLeftColumn();
    QWidget *createRightColumn();
    QGroupBox *createPasswordGroup();
    QGroupBox *createOtherGroup();
    QGroupBox *createOptionsGroup();
    QWidget *createActivityRow();
    QWidget *createStatistics();
    void createMenus();
    void setUpHints();
    void reserveTextRoom();
    void fitFont();
    void updatePasswordLength();
    void updateMask();

    Prompter &m_prompter;
    std::function<bool()> m_closeHandler;
    std::function<bool()> m_jobRunning;

    QLineEdit *m_pathField = nullptr;
    QPushButton *m_browseButton = nullptr;
    QPushButton *m_addButton = nullptr;
    QLabel *m_fileListCaption = nullptr;
    QLabel *m_jobCounter = nullptr;
    QListWidget *m_fileList = nullptr;
    QLabel *m_hintLine = nullptr;

    QGroupBox *m_passwordGroup = nullptr;
    QLabel *m_passwordCaption = nullptr;
    QLineEdit *m_passwordField = nullptr;
    QLabel *m_passwordLength = nullptr;
    QCheckBox *m_maskBox = nullptr;
    QGroupBox *m_methodGroup = nullptr;
    QLabel *m_methodCaption = nullptr;
    QRadioButton *m_encryptOption = nullptr;
    QRadioButton *m_selfDecryptOption = nullptr;
    PictureButton *m_encryptButton = nullptr;

    QGroupBox *m_otherGroup = nullptr;
    PictureButton *m_shredButton = nullptr;
    PictureButton *m_checksumButton = nullptr;
    QGroupBox *m_optionsGroup = nullptr;
    PictureButton *m_beepOnEndBox = nullptr;
    PictureButton *m_boostBox = nullptr;
    PictureButton *m_autoShutDownBox = nullptr;

    QLabel *m_jobPicture = nullptr;
    QPushButton *m_pauseButton = nullptr;
    QPushButton *m_stopButton = nullptr;
    QLabel *m_statusLine = nullptr;
    QLabel *m_speedCaption = nullptr;
    QLabel *m_speedLabel = nullptr;
    QLabel *m_timeLeftCaption = nullptr;
    QLabel *m_bytesLeftCaption = nullptr;
    QLabel *m_bytesLeftLabel = nullptr;
    QLabel *m_timeLeftLabel = nullptr;
    QLabel *m_finishTimeCaption = nullptr;
    QLabel *m_finishTimeLabel = nullptr;
    QTimer *m_titleTimer = nullptr;

    QMenu *m_fileMenu = nullptr;
    QMenu *m_toolsMenu = nullptr;
    QMenu *m_helpMenu = nullptr;
    QMenu *m_autoTransparencyMenu = nullptr;
    QAction *m_browseAction = nullptr;
    QAction *m_exitAction = nullptr;
    QAction *m_asciiCodeAction = nullptr;
    QAction *m_passwordGeneratorAction = nullptr;
    QAction *m_byteCounterAction = nullptr;
    QAction *m_setupAutoTransAction = nullptr;
    QAction *m_autoTransEnabledAction = nullptr;
    QAction *m_shortcutAction = nullptr;
    QList<QAction *> m_helpActions;
    QAction *m_aboutAction = nullptr;

    QWidget *m_rightColumn = nullptr;
    QWidget *m_statistics = nullptr;
    QHBoxLayout *m_speedRow = nullptr;

    FileListEditor *m_fileListEditor = nullptr;
    HintLine *m_hints = nullptr;
    QPointer<FileSelectionWindow> m_fileSelection;
    QPointer<ChecksumWindow> m_checksum;
};

/// Qt's raster painting hands every fill of more than about a hundred lines to its global
/// thread pool, one stripe per thread. This program's fills are small (a scroll bar, a
/// label), and waking a dozen threads for each, or starting them at a window's first
/// painting, cost more than the fill (2 to 3 ms at a job's start): one thread takes them
/// all. Call once after the QApplication exists.
void paintOnOneThread();

} // namespace obscurion
