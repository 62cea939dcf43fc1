// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMainWindow>
#include <QPointer>

#include <functional>

class QAbstractButton;
class QAction;
class QCheckBox;
class QGroupBox;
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
/// controls keep their form names as object names and accessors.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(Prompter &prompter, QWidget *parent = nullptr);
    ~MainWindow() override;

    Prompter &prompter() const { return m_prompter; }

    QLineEdit *Text1() const { return m_text1; }
    QPushButton *Command2() const { return m_command2; }
    QPushButton *Command3() const { return m_command3; }
    QLabel *Label12() const { return m_label12; }
    QLabel *Label1() const { return m_label1; }
    QListWidget *List1() const { return m_list1; }
    QLabel *Label3() const { return m_label3; }

    QGroupBox *Frame1() const { return m_frame1; }
    QLabel *Label2() const { return m_label2; }
    QLineEdit *Text2() const { return m_text2; }
    QLabel *Label7() const { return m_label7; }
    QCheckBox *Check1() const { return m_check1; }
    QGroupBox *Frame3() const { return m_frame3; }
    QLabel *Label17() const { return m_label17; }
    QRadioButton *Option1() const { return m_option1; }
    QRadioButton *Option2() const { return m_option2; }
    QAbstractButton *Command1() const;

    QGroupBox *Frame2() const { return m_frame2; }
    QAbstractButton *Command4() const;
    QAbstractButton *Command6() const;
    QGroupBox *Frame4() const { return m_frame4; }
    QAbstractButton *Check2() const;
    QAbstractButton *Check3() const;
    QAbstractButton *Check4() const;

    QLabel *Image1() const { return m_image1; }
    QPushButton *Command5() const { return m_command5; }
    QPushButton *Command7() const { return m_command7; }
    QLabel *Label11() const { return m_label11; }
    QLabel *Label4() const { return m_label4; }
    QLabel *Label5() const { return m_label5; }
    QLabel *Label6() const { return m_label6; }
    QLabel *Label8() const { return m_label8; }
    QLabel *Label9() const { return m_label9; }
    QLabel *Label10() const { return m_label10; }
    QLabel *Label13() const { return m_label13; }
    QLabel *Label14() const { return m_label14; }
    QTimer *Timer1() const { return m_timer1; }

    QMenu *fileMenu() const { return m_fileMenu; }
    QMenu *toolsMenu() const { return m_toolsMenu; }
    QMenu *helpMenu() const { return m_helpMenu; }
    QAction *aboutAction() const { return m_aboutAction; }
    /// Any menu item (or the About command) by its object name; nullptr if there is none.
    QAction *action(const QString &objectName) const;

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

    /// A job runs exactly while Pause is enabled.
    bool jobRunning() const;

    FileListEditor *fileListEditor() const { return m_fileListEditor; }
    HintLine *hintLine() const { return m_hintLine; }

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

    QLineEdit *m_text1 = nullptr;
    QPushButton *m_command2 = nullptr;
    QPushButton *m_command3 = nullptr;
    QLabel *m_label12 = nullptr;
    QLabel *m_label1 = nullptr;
    QListWidget *m_list1 = nullptr;
    QLabel *m_label3 = nullptr;

    QGroupBox *m_frame1 = nullptr;
    QLabel *m_label2 = nullptr;
    QLineEdit *m_text2 = nullptr;
    QLabel *m_label7 = nullptr;
    QCheckBox *m_check1 = nullptr;
    QGroupBox *m_frame3 = nullptr;
    QLabel *m_label17 = nullptr;
    QRadioButton *m_option1 = nullptr;
    QRadioButton *m_option2 = nullptr;
    PictureButton *m_command1 = nullptr;

    QGroupBox *m_frame2 = nullptr;
    PictureButton *m_command4 = nullptr;
    PictureButton *m_command6 = nullptr;
    QGroupBox *m_frame4 = nullptr;
    PictureButton *m_check2 = nullptr;
    PictureButton *m_check3 = nullptr;
    PictureButton *m_check4 = nullptr;

    QLabel *m_image1 = nullptr;
    QPushButton *m_command5 = nullptr;
    QPushButton *m_command7 = nullptr;
    QLabel *m_label11 = nullptr;
    QLabel *m_label4 = nullptr;
    QLabel *m_label5 = nullptr;
    QLabel *m_label6 = nullptr;
    QLabel *m_label8 = nullptr;
    QLabel *m_label9 = nullptr;
    QLabel *m_label10 = nullptr;
    QLabel *m_label13 = nullptr;
    QLabel *m_label14 = nullptr;
    QTimer *m_timer1 = nullptr;

    QMenu *m_fileMenu = nullptr;
    QMenu *m_toolsMenu = nullptr;
    QMenu *m_helpMenu = nullptr;
    QAction *m_aboutAction = nullptr;

    QWidget *m_rightColumn = nullptr;
    QWidget *m_statistics = nullptr;

    FileListEditor *m_fileListEditor = nullptr;
    HintLine *m_hintLine = nullptr;
    QPointer<FileSelectionWindow> m_fileSelection;
    QPointer<ChecksumWindow> m_checksum;
};

} // namespace obscurion
