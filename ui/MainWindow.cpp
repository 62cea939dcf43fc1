// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainWindow.h"

#include "ChecksumWindow.h"
#include "FileListEditor.h"
#include "FileSelectionWindow.h"
#include "HelpTexts.h"
#include "HintLine.h"
#include "PasswordCodes.h"
#include "PictureButton.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace obscurion {

namespace {

constexpr int ClientWidth = 551;  // 8268 twips
constexpr int ClientHeight = 274; // 4116 twips
constexpr QSize PictureSize(36, 36);
constexpr qreal SmallestFontSize = 6.5;
constexpr int StatisticsSpacing = 4;
constexpr int HintLines = 4; // the longest tooltip wraps to four lines in the left column

QLabel *label(const QString &name, const QString &text, QWidget *parent)
{
    auto *result = new QLabel(text, parent);
    result->setObjectName(name);
    return result;
}

template<typename Widget>
Widget *named(Widget *widget, const QString &name, const QString &toolTip = {})
{
    widget->setObjectName(name);
    if (!toolTip.isEmpty())
        widget->setToolTip(toolTip);
    return widget;
}

PictureButton *pictureButton(const QString &name, const QString &accessibleName,
                             const QString &toolTip, bool toggle, QWidget *parent)
{
    auto *button = named(new PictureButton(parent), name, toolTip);
    button->setAccessibleName(accessibleName);
    button->setCheckable(toggle);
    return button;
}

// Masks with asterisks, as the Mask caption promises, rather than the style's bullet.
class AsteriskStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *result) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, result);
    }
};

} // namespace

MainWindow::MainWindow(Prompter &prompter, QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint),
      m_prompter(prompter)
{
    setObjectName(QStringLiteral("Form1"));

    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    auto *columns = new QHBoxLayout(client);
    columns->setContentsMargins(6, 4, 6, 4);
    columns->setSpacing(8);
    columns->addWidget(createLeftColumn(), 1);
    columns->addWidget(createRightColumn(), 0);
    client->setFixedSize(ClientWidth, ClientHeight);
    setCentralWidget(client);

    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(2000);

    createMenus();
    setUpHints();
    m_fileListEditor = new FileListEditor(m_text1, m_command3, m_list1, m_command5, this);
    m_fileListEditor->setObjectName(QStringLiteral("fileListEditor"));

    connect(m_command2, &QPushButton::clicked, this, &MainWindow::showFileSelection);
    connect(m_text2, &QLineEdit::textChanged, this, &MainWindow::updatePasswordLength);
    connect(m_check1, &QCheckBox::toggled, this, &MainWindow::updateMask);
    auto *asterisks = new AsteriskStyle;
    asterisks->setParent(m_text2);
    m_text2->setStyle(asterisks);

    // Texts written during a job take the room reserved for them instead of widening the
    // fixed layout.
    for (QLabel *value : {m_label5, m_label9, m_label10, m_label14, m_label11})
        value->setSizePolicy(QSizePolicy::Ignored, value->sizePolicy().verticalPolicy());
    fitFont();
    applyPictures();
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void MainWindow::reserveTextRoom()
{
    const QFontMetrics metrics(m_label3->font());
    m_label3->setFixedHeight(HintLines * metrics.lineSpacing() + 2);
    m_label11->setFixedHeight(metrics.height() + 2 * (m_label11->frameWidth() + 2));

    // The texts a job writes never move the fixed layout: the value labels take the room
    // their row gives them, and each row is kept wide enough for its longest text.
    const auto width = [&metrics](const QString &text) {
        return metrics.horizontalAdvance(text) + 2;
    };
    const QString finish =
        QLocale().toString(QDateTime(QDate(2000, 12, 28), QTime(23, 59, 59)), QLocale::ShortFormat);
    const int captions =
        std::max({width(m_label4->text()), width(m_label6->text()), width(m_label13->text())});
    const int speed = width(QStringLiteral("99999.9 KB/s")) + StatisticsSpacing +
                      width(QStringLiteral("KB left:")) + StatisticsSpacing +
                      width(QStringLiteral("9999999.9"));
    const int values =
        std::max({speed, width(QStringLiteral("99 hours 59 minutes 59 seconds")), width(finish)});
    m_statistics->setMinimumWidth(captions + StatisticsSpacing + values);
    m_label1->setFixedWidth(width(QStringLiteral("999/999")));
    m_rightColumn->setMinimumWidth(
        width(QString(20, QLatin1Char('+')) + QStringLiteral("    100% completed.")) +
        2 * (m_label11->frameWidth() + m_label11->margin()));
}

void MainWindow::fitFont()
{
    // The window has a fixed size; a large desktop font is scaled down until every
    // caption fits rather than being cut off.
    QWidget *client = centralWidget();
    QFont font = this->font();
    client->setFont(font);
    for (;;) {
        reserveTextRoom();
        client->layout()->invalidate();
        const QSize needed = client->layout()->minimumSize();
        if ((needed.width() <= ClientWidth && needed.height() <= ClientHeight) ||
            font.pointSizeF() <= SmallestFontSize)
            break;
        font.setPointSizeF(font.pointSizeF() - 0.5);
        client->setFont(font);
    }
}

MainWindow::~MainWindow() = default;

QWidget *MainWindow::createLeftColumn()
{
    auto *column = new QWidget(this);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto *pathRow = new QHBoxLayout;
    pathRow->setSpacing(2);
    m_text1 = named(new QLineEdit(column), QStringLiteral("Text1"),
                    QStringLiteral("Click on the button below to add this file to the File List."));
    m_text1->setAccessibleName(QStringLiteral("File path"));
    m_command2 = named(new QPushButton(QStringLiteral("..."), column), QStringLiteral("Command2"),
                       QStringLiteral("Browse for file..."));
    m_command2->setAccessibleName(QStringLiteral("Browse"));
    m_command2->setFixedWidth(28);
    pathRow->addWidget(m_text1);
    pathRow->addWidget(m_command2);
    layout->addLayout(pathRow);

    // The job counter sits beside the add button, where the heading leaves no room.
    auto *addRow = new QHBoxLayout;
    addRow->setSpacing(6);
    m_command3 = named(
        new QPushButton(QStringLiteral("Add to File List"), column), QStringLiteral("Command3"),
        QStringLiteral("Click here to add the file in the field above to the File List."));
    m_label1 = label(QStringLiteral("Label1"), QString(), column);
    m_label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_label1->setAccessibleName(QStringLiteral("File counter"));
    addRow->addWidget(m_command3, 1);
    addRow->addWidget(m_label1);
    layout->addLayout(addRow);

    m_label12 = label(QStringLiteral("Label12"),
                      QStringLiteral("File List:       (Drag'n'Drop enabled)"), column);
    layout->addSpacing(2);
    layout->addWidget(m_label12);

    m_list1 = named(new QListWidget(column), QStringLiteral("List1"),
                    QStringLiteral("These are the files that you are going to work on. Press "
                                   "Delete to delete the selected one or double-click on it."));
    m_list1->setAccessibleName(QStringLiteral("File List"));
    m_list1->setSelectionMode(QAbstractItemView::SingleSelection);
    m_label12->setBuddy(m_list1);
    layout->addWidget(m_list1, 1);

    m_label3 = label(QStringLiteral("Label3"), QStringLiteral("Welcome to Obscurion!!!"), column);
    m_label3->setAutoFillBackground(false);
    m_label3->setWordWrap(true);
    m_label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(m_label3);
    return column;
}

QWidget *MainWindow::createRightColumn()
{
    auto *column = new QWidget(this);
    m_rightColumn = column;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    layout->addWidget(createPasswordGroup());
    auto *groups = new QHBoxLayout;
    groups->setSpacing(6);
    groups->addWidget(createOtherGroup(), 2);
    groups->addWidget(createOptionsGroup(), 3);
    layout->addLayout(groups);
    layout->addWidget(createActivityRow());

    m_label11 = named(new QLabel(column), QStringLiteral("Label11"), QStringLiteral("Status."));
    m_label11->setAccessibleName(QStringLiteral("Status"));
    m_label11->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_label11->setLineWidth(1);
    m_label11->setAutoFillBackground(true);
    QPalette statusColours = m_label11->palette();
    statusColours.setColor(QPalette::Window, Qt::black);
    statusColours.setColor(QPalette::WindowText, QColor(0, 255, 0));
    m_label11->setPalette(statusColours);
    m_label11->setMargin(1);
    layout->addWidget(m_label11);

    layout->addWidget(createStatistics());
    layout->addStretch(1);
    return column;
}

QGroupBox *MainWindow::createPasswordGroup()
{
    m_frame1 = named(new QGroupBox(QStringLiteral("Encrypt/Decrypt")), QStringLiteral("Frame1"));
    auto *layout = new QGridLayout(m_frame1);
    layout->setContentsMargins(6, 2, 6, 4);
    layout->setHorizontalSpacing(6);
    layout->setVerticalSpacing(2);

    m_label2 = label(QStringLiteral("Label2"), QStringLiteral("Password:"), m_frame1);
    m_text2 = named(new QLineEdit(QStringLiteral("Lanterns"), m_frame1), QStringLiteral("Text2"),
                    QStringLiteral("The password that will be used as a key for the encryption "
                                   "or the decryption."));
    m_text2->setAccessibleName(QStringLiteral("Password"));
    m_label2->setBuddy(m_text2);
    m_label7 = named(new QLabel(QStringLiteral("Password length: 8"), m_frame1),
                     QStringLiteral("Label7"), QStringLiteral("This is the password length."));
    m_check1 = named(new QCheckBox(QStringLiteral("Mask"), m_frame1), QStringLiteral("Check1"),
                     QStringLiteral("It will mask the password with asterisks. (*)"));

    m_frame3 = named(new QGroupBox(QStringLiteral("Method"), m_frame1), QStringLiteral("Frame3"));
    // Covered by the Method group, as on the original form: it exists but never shows.
    m_label17 = label(QStringLiteral("Label17"), QStringLiteral("Method:"), m_frame1);
    m_label17->hide();
    m_frame3->setAccessibleName(m_frame3->title());
    auto *methods = new QVBoxLayout(m_frame3);
    methods->setContentsMargins(6, 0, 6, 2);
    methods->setSpacing(0);
    m_option1 =
        named(new QRadioButton(QStringLiteral("Encrypt"), m_frame3), QStringLiteral("Option1"),
              QStringLiteral("It will encrypt the target file using the password that "
                             "you provide."));
    m_option2 =
        named(new QRadioButton(QStringLiteral("Self-Decrypt"), m_frame3), QStringLiteral("Option2"),
              QStringLiteral("It will create a Self Decrypting EXE for each file in the "
                             "File List using the password you provide."));
    m_option1->setChecked(true);
    methods->addWidget(m_option1);
    methods->addWidget(m_option2);

    m_command1 = pictureButton(
        QStringLiteral("Command1"), QStringLiteral("Encrypt/Decrypt"),
        QStringLiteral("Encrypt/Decrypt. Click here to encrypt or decrypt the target file."), false,
        m_frame1);
    m_command1->setFixedSize(48, 48);

    layout->addWidget(m_label2, 0, 0);
    layout->addWidget(m_check1, 0, 1, Qt::AlignRight);
    layout->addWidget(m_text2, 1, 0, 1, 2);
    layout->addWidget(m_label7, 2, 0, 1, 2);
    layout->addWidget(m_frame3, 0, 2, 3, 1);
    layout->addWidget(m_command1, 0, 3, 3, 1, Qt::AlignCenter);
    layout->setColumnStretch(0, 1);
    return m_frame1;
}

QGroupBox *MainWindow::createOtherGroup()
{
    m_frame2 = named(new QGroupBox(QStringLiteral("Other")), QStringLiteral("Frame2"));
    auto *layout = new QHBoxLayout(m_frame2);
    layout->setContentsMargins(6, 2, 6, 4);
    layout->setSpacing(4);
    m_command4 = pictureButton(QStringLiteral("Command4"), QStringLiteral("Shred"),
                               QStringLiteral("Shredder. Click here to shred the target file. No "
                                              "one will be able to recover it's original data."),
                               false, m_frame2);
    m_command6 = pictureButton(
        QStringLiteral("Command6"), QStringLiteral("Checksum"),
        QStringLiteral("Checksum. Click here to create a checksum for the selected file."), false,
        m_frame2);
    layout->addStretch(1);
    for (PictureButton *button : {m_command4, m_command6}) {
        button->setFixedSize(PictureSize);
        layout->addWidget(button);
    }
    layout->addStretch(1);
    return m_frame2;
}

QGroupBox *MainWindow::createOptionsGroup()
{
    m_frame4 = named(new QGroupBox(QStringLiteral("Generic Options")), QStringLiteral("Frame4"));
    auto *layout = new QHBoxLayout(m_frame4);
    layout->setContentsMargins(6, 2, 6, 4);
    layout->setSpacing(4);
    m_check2 = pictureButton(QStringLiteral("Check2"), QStringLiteral("Beep on End"),
                             QStringLiteral("Beep on End. Check this and a beep will be generated "
                                            "when Obscurion finish its work."),
                             true, m_frame4);
    m_check3 = pictureButton(QStringLiteral("Check3"), QStringLiteral("Boost"),
                             QStringLiteral("Boost!!! Checking this will make Obscurion much "
                                            "faster but your computer will temporarily slow "
                                            "down..."),
                             true, m_frame4);
    m_check4 = pictureButton(QStringLiteral("Check4"), QStringLiteral("Auto Shut Down"),
                             QStringLiteral("Auto Shut Down. Turn this on and Obscurion will shut "
                                            "down the computer when it is finished."),
                             true, m_frame4);
    m_check2->setChecked(true);
    layout->addStretch(1);
    for (PictureButton *toggle : {m_check2, m_check3, m_check4}) {
        toggle->setFixedSize(PictureSize);
        layout->addWidget(toggle);
    }
    layout->addStretch(1);
    return m_frame4;
}

QWidget *MainWindow::createActivityRow()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_image1 = label(QStringLiteral("Image1"), QString(), row);
    m_image1->setAccessibleName(QStringLiteral("Activity"));
    m_image1->setFixedSize(32, 32);
    m_image1->setAlignment(Qt::AlignCenter);
    m_command5 = named(new QPushButton(QStringLiteral("Pause"), row), QStringLiteral("Command5"),
                       QStringLiteral("Click here to pause."));
    m_command7 = named(new QPushButton(QStringLiteral("STOP"), row), QStringLiteral("Command7"),
                       QStringLiteral("Click here to stop."));
    m_command5->setEnabled(false);
    m_command7->setEnabled(false);
    layout->addWidget(m_image1);
    layout->addWidget(m_command5, 1);
    layout->addWidget(m_command7, 1);
    return row;
}

QWidget *MainWindow::createStatistics()
{
    m_statistics = new QWidget(this);
    auto *layout = new QGridLayout(m_statistics);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(StatisticsSpacing);
    layout->setVerticalSpacing(0);

    m_label4 = label(QStringLiteral("Label4"), QStringLiteral("Speed:"), m_statistics);
    m_label5 = label(QStringLiteral("Label5"), QStringLiteral("0 KB/s"), m_statistics);
    m_label8 = label(QStringLiteral("Label8"), QStringLiteral("KB Left:"), m_statistics);
    m_label9 = label(QStringLiteral("Label9"), QStringLiteral("0"), m_statistics);
    m_label6 =
        label(QStringLiteral("Label6"), QStringLiteral("Estimated time left:"), m_statistics);
    m_label10 = label(QStringLiteral("Label10"), QStringLiteral("0 hours 0 minutes 0 seconds"),
                      m_statistics);
    m_label13 =
        label(QStringLiteral("Label13"), QStringLiteral("Estimated finish time:"), m_statistics);
    m_label14 = label(QStringLiteral("Label14"), QString(), m_statistics);

    auto *speedRow = new QHBoxLayout;
    speedRow->setSpacing(StatisticsSpacing);
    speedRow->addWidget(m_label5, 1);
    speedRow->addWidget(m_label8);
    speedRow->addWidget(m_label9, 1);

    layout->addWidget(m_label4, 0, 0);
    layout->addLayout(speedRow, 0, 1);
    layout->addWidget(m_label6, 1, 0);
    layout->addWidget(m_label10, 1, 1);
    layout->addWidget(m_label13, 2, 0);
    layout->addWidget(m_label14, 2, 1);
    layout->setColumnStretch(1, 1);
    return m_statistics;
}

void MainWindow::createMenus()
{
    auto addItem = [](QMenu *menu, const QString &name, const QString &text,
                      const QKeySequence &shortcut = {}) {
        QAction *item = menu->addAction(text);
        item->setObjectName(name);
        item->setShortcut(shortcut);
        return item;
    };
    auto addMenu = [this](const QString &name, const QString &title) {
        QMenu *menu = menuBar()->addMenu(title);
        menu->setObjectName(name);
        menu->menuAction()->setObjectName(name);
        return menu;
    };

    m_fileMenu = addMenu(QStringLiteral("File"), QStringLiteral("File"));
    QAction *browse = addItem(m_fileMenu, QStringLiteral("browse"), QStringLiteral("Browse"),
                              QKeySequence(Qt::CTRL | Qt::Key_O));
    addItem(m_fileMenu, QStringLiteral("Exit"), QStringLiteral("Exit"),
            QKeySequence(Qt::CTRL | Qt::Key_E));
    connect(browse, &QAction::triggered, this, &MainWindow::showFileSelection);

    m_toolsMenu = addMenu(QStringLiteral("toolsmenu"), QStringLiteral("Tools"));
    addItem(m_toolsMenu, QStringLiteral("ASCII"), QStringLiteral("ASCII code"),
            QKeySequence(Qt::CTRL | Qt::Key_F1));
    addItem(m_toolsMenu, QStringLiteral("Generator"), QStringLiteral("Password Generator"),
            QKeySequence(Qt::CTRL | Qt::Key_F2));
    addItem(m_toolsMenu, QStringLiteral("bytecounter"), QStringLiteral("Byte Counter"),
            QKeySequence(Qt::CTRL | Qt::Key_F3));
    QMenu *transparency = m_toolsMenu->addMenu(QStringLiteral("AutoTransparency"));
    transparency->setObjectName(QStringLiteral("AutoTransparency"));
    transparency->menuAction()->setObjectName(QStringLiteral("AutoTransparency"));
    addItem(transparency, QStringLiteral("SetupAutoTrans"), QStringLiteral("Setup"));
    QAction *enabled = addItem(transparency, QStringLiteral("AutoTransEnabled"),
                               QStringLiteral("Enabled"), QKeySequence(Qt::CTRL | Qt::Key_F4));
    enabled->setCheckable(true);
    enabled->setChecked(true);
    addItem(m_toolsMenu, QStringLiteral("Scut"), QStringLiteral("Shortcut"),
            QKeySequence(Qt::CTRL | Qt::Key_F5));

    m_helpMenu = addMenu(QStringLiteral("Help"), QStringLiteral("Help"));
    for (const HelpItem &help : helpItems())
        addItem(m_helpMenu, help.objectName, help.caption);

    m_aboutAction = menuBar()->addAction(QStringLiteral("About"));
    m_aboutAction->setObjectName(QStringLiteral("About"));
}

void MainWindow::setUpHints()
{
    m_hintLine = new HintLine(m_label3, this);
    m_hintLine->setObjectName(QStringLiteral("hintLine"));
    m_hintLine->watch(m_list1, m_list1->viewport());
    const QList<QWidget *> controls = {m_text1,    m_text2,    m_command1, m_command2, m_command3,
                                       m_command4, m_command5, m_command6, m_command7, m_check1,
                                       m_check2,   m_check3,   m_check4,   m_option1,  m_option2,
                                       m_label7,   m_label11};
    for (QWidget *control : controls)
        m_hintLine->watch(control);
}

QAbstractButton *MainWindow::Command1() const
{
    return m_command1;
}

QAbstractButton *MainWindow::Command4() const
{
    return m_command4;
}

QAbstractButton *MainWindow::Command6() const
{
    return m_command6;
}

QAbstractButton *MainWindow::Check2() const
{
    return m_check2;
}

QAbstractButton *MainWindow::Check3() const
{
    return m_check3;
}

QAbstractButton *MainWindow::Check4() const
{
    return m_check4;
}

QAction *MainWindow::action(const QString &objectName) const
{
    if (m_aboutAction && m_aboutAction->objectName() == objectName)
        return m_aboutAction;
    return menuBar()->findChild<QAction *>(objectName);
}

void MainWindow::applyPictures()
{
    setWindowIcon(pictureIcon(1));
    m_command1->setPictures(pictureIcon(10), pictureIcon(11));
    m_command4->setPictures(pictureIcon(40), pictureIcon(41));
    m_command6->setPictures(pictureIcon(30), pictureIcon(31));
    for (PictureButton *button : {m_command1, m_command4, m_command6})
        button->setCursor(pictureButtonCursor());

    m_check2->setPictures(pictureIcon(60), pictureIcon(61));
    m_check3->setPictures(pictureIcon(20), pictureIcon(21));
    m_check4->setPictures(pictureIcon(70), pictureIcon(71));
    for (PictureButton *toggle : {m_check2, m_check3, m_check4})
        toggle->setCursor(pictureToggleCursor());

    m_image1->setPixmap(pictureIcon(90).pixmap(m_image1->size(), devicePixelRatio()));
}

FileSelectionWindow *MainWindow::fileSelectionWindow(bool create)
{
    if (!m_fileSelection && create) {
        m_fileSelection = new FileSelectionWindow(m_prompter, this);
        m_fileSelection->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_fileSelection, &FileSelectionWindow::fileChosen, m_text1, &QLineEdit::setText);
    }
    return m_fileSelection;
}

ChecksumWindow *MainWindow::checksumWindow(bool create)
{
    if (!m_checksum && create)
        m_checksum = new ChecksumWindow(this);
    return m_checksum;
}

void MainWindow::showFileSelection()
{
    FileSelectionWindow *window = fileSelectionWindow(true);
    window->show();
    window->raise();
    window->activateWindow();
}

void MainWindow::setCloseHandler(std::function<bool()> handler)
{
    m_closeHandler = std::move(handler);
}

bool MainWindow::jobRunning() const
{
    return m_command5->isEnabled();
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::FontChange && centralWidget())
        fitFont();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_closeHandler && !m_closeHandler()) {
        event->ignore();
        return;
    }
    event->accept();
}

void MainWindow::updatePasswordLength()
{
    m_label7->setText(QStringLiteral("Password length: ") +
                      QString::number(passwordCodes(m_text2->text()).size()));
}

void MainWindow::updateMask()
{
    m_text2->setEchoMode(m_check1->isChecked() ? QLineEdit::Password : QLineEdit::Normal);
}

} // namespace obscurion
