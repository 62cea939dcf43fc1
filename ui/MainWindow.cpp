// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainWindow.h"

#include "ChecksumWindow.h"
#include "FileListEditor.h"
#include "FileSelectionWindow.h"
#include "HelpTexts.h"
#include "HintLine.h"
#include "JobRunner.h"
#include "MenuShortcuts.h"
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
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace obscurion {

namespace {

// A twip is 1/1440 inch, so at 96 dots per inch a pixel is 15 twips: 8268 / 15 = 551.2 gives 551,
// and 4116 / 15 = 274.4 gives the height of 274. The size covers the central widget alone; the
// menu bar comes on top of it.
constexpr int ClientWidth = 551;  // 8268 twips
constexpr int ClientHeight = 274; // 4116 twips
constexpr QSize PictureSize(36, 36);
// In points. fitFont stops shrinking once the font is at or below this size, even if the captions
// still need more room.
constexpr qreal SmallestFontSize = 6.5;
// Pixels between a caption and its value. createStatistics sets it on the layouts and
// reserveTextRoom adds it to the widths it reserves, so both must go on using the same constant.
constexpr int StatisticsSpacing = 4;
constexpr int HintLines = 4; // the longest tooltip wraps to four lines in the left column

QLabel *label(const QString &name, const QString &text, QWidget *parent)
{
    auto *result = new QLabel(text, parent);
    result->setObjectName(name);
    return result;
}

// Returns the widget it was given, with its own type, so that a control can be created, named and
// assigned in one expression. An empty tooltip leaves the widget's tooltip untouched.
template<typename Widget>
Widget *named(Widget *widget, const QString &name, const QString &toolTip = {})
{
    widget->setObjectName(name);
    if (!toolTip.isEmpty())
        widget->setToolTip(toolTip);
    return widget;
}

// With toggle true the button keeps a checked state, as the generic options need; with false it is
// a plain push button that starts something. The accessible name matters because the button is
// given a picture and no text of its own here.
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
    // Qt takes the masking character from the style as a character code, so the answer is the code
    // of '*', 42. Other hints go on to the proxied style, which keeps the rest of the field's look
    // and behaviour.
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *result) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, result);
    }
};

} // namespace

// Builds the window in a fixed order. The two columns create the widgets whose pointers the
// members hold; menus, hints, the list editor and the connections then use those pointers, and the
// font is fitted last, when each measured caption exists. Moving a step ahead of the columns would
// hand it pointers that are not set yet. The flags leave out the maximize button, since the size
// is fixed.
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
    // The left column has the stretch, so it receives the width that the right one does not ask
    // for. The right column's demand comes mainly from the minimum widths set in reserveTextRoom.
    columns->addWidget(createLeftColumn(), 1);
    columns->addWidget(createRightColumn(), 0);
    client->setFixedSize(ClientWidth, ClientHeight);
    // Set after both columns are built: changeEvent takes a non-null central widget as the sign
    // that the labels fitFont measures exist.
    setCentralWidget(client);

    m_titleTimer = new QTimer(this);
    m_titleTimer->setObjectName(QStringLiteral("Timer1"));
    // Two seconds per tick. The timer is set up here but not started.
    m_titleTimer->setInterval(2000);

    createMenus();
    new MenuShortcutPrecedence(this);
    setUpHints();
    // The editor gets a callable rather than a value, so the job state is looked up at the moment
    // it asks. The query behind jobRunning can therefore be installed after the window is built;
    // until then the answer is false.
    m_fileListEditor = new FileListEditor(
        m_pathField, m_addButton, m_fileList, [this] { return jobRunning(); }, this);
    m_fileListEditor->setObjectName(QStringLiteral("fileListEditor"));

    connect(m_browseButton, &QPushButton::clicked, this, &MainWindow::showFileSelection);
    connect(m_passwordField, &QLineEdit::textChanged, this, &MainWindow::updatePasswordLength);
    connect(m_maskBox, &QCheckBox::toggled, this, &MainWindow::updateMask);
    // QWidget::setStyle does not take ownership of the style. Making the field its parent ties the
    // style's lifetime to the one widget that uses it.
    auto *asterisks = new AsteriskStyle;
    asterisks->setParent(m_passwordField);
    m_passwordField->setStyle(asterisks);

    // Texts written during a job take the room reserved for them instead of widening the
    // fixed layout.
    for (QLabel *value :
         {m_speedLabel, m_bytesLeftLabel, m_timeLeftLabel, m_finishTimeLabel, m_statusLine})
        value->setSizePolicy(QSizePolicy::Ignored, value->sizePolicy().verticalPolicy());
    // Runs after the size policies above: a label with an Ignored width adds nothing to the
    // layout's minimum, so the fit is judged by the reserved room and not by the text that a label
    // happens to hold.
    fitFont();
    applyPictures();
    // Ties the whole window to the size its layout asks for, the fixed client area plus the menu
    // bar, so the user cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

// Turns the current font into fixed heights and minimum widths for the texts that change while the
// window is open. The result holds for one font only, so fitFont calls it again after each change
// of size. It needs the widgets of both columns and reads the font from the hint line, which takes
// it from the client widget.
void MainWindow::reserveTextRoom()
{
    const QFontMetrics metrics(m_hintLine->font());
    m_hintLine->setFixedHeight(HintLines * metrics.lineSpacing() + 2);
    // The text height plus the frame and two spare pixels, above and below. With a frame one pixel
    // wide that adds 2 * (1 + 2) = 6 pixels, so a 15 pixel font gives a line of 21.
    m_statusLine->setFixedHeight(metrics.height() + 2 * (m_statusLine->frameWidth() + 2));

    // The texts a job writes never move the fixed layout: the value labels take the room
    // their row gives them, and each row is kept wide enough for its longest text.
    const auto width = [&metrics](const QString &text) {
        return metrics.horizontalAdvance(text) + 2;
    };
    // A specimen with two digits in the day, month and hour, written in the user's own short
    // format, since the order, separators and length of a date differ between locales.
    const QString finish =
        QLocale().toString(QDateTime(QDate(2000, 12, 28), QTime(23, 59, 59)), QLocale::ShortFormat);
    const int captions = std::max({width(m_speedCaption->text()), width(m_timeLeftCaption->text()),
                                   width(m_finishTimeCaption->text())});
    // Room for a speed of 10 GB/s and a file of 100 GB; the two values share their row in
    // proportion to it.
    const int speedRoom = width(QStringLiteral("9999999.9 KB/s"));
    const int bytesLeftRoom = width(QStringLiteral("99999999.9"));
    // The stretch factors are the pixel widths themselves. With 84 and 56 pixels, a remainder of
    // 280 pixels is split into 168 and 112. Positions 0 and 2 are the two values and 1 is the
    // caption between them, so the order in which createStatistics fills the row matters here.
    m_speedRow->setStretch(0, speedRoom);
    m_speedRow->setStretch(2, bytesLeftRoom);
    const int speed = speedRoom + StatisticsSpacing + width(QStringLiteral("KB left:")) +
                      StatisticsSpacing + bytesLeftRoom;
    // The three rows share one value column, so the widest specimen sets the width for all of
    // them: speed with kilobytes left, time left, or finish time.
    const int values =
        std::max({speed, width(QStringLiteral("99 hours 59 minutes 59 seconds")), width(finish)});
    m_statistics->setMinimumWidth(captions + StatisticsSpacing + values);
    // Fixed rather than minimum, so that the add button beside it keeps its width while the
    // counter goes from empty to, say, 12/340.
    m_jobCounter->setFixedWidth(width(QStringLiteral("999/999")));
    // The longest status text: a bar of 20 plus signs, four spaces and the final percentage, with
    // the label's frame and margin on both sides. The status line's own width is ignored by the
    // layout, so the minimum has to be set on the column that holds it.
    m_rightColumn->setMinimumWidth(
        width(QString(20, QLatin1Char('+')) + QStringLiteral("    100% completed.")) +
        2 * (m_statusLine->frameWidth() + m_statusLine->margin()));
}

// Each call starts again from the window's own font and not from the last fitted one, so the text
// can grow back when the desktop font gets smaller. The reduced font goes to the client widget
// alone; the window's font stays as it was, which also means that the shrinking does not set off
// changeEvent again.
void MainWindow::fitFont()
{
    // The window has a fixed size; a large desktop font is scaled down until every
    // caption fits rather than being cut off.
    QWidget *client = centralWidget();
    QFont font = this->font();
    client->setFont(font);
    // Takes half a point off per round until both dimensions fit. From 9 points the smallest
    // result is 6.5; from 8.25 it is 6.25, because 6.75 is still above the limit and gets one more
    // step. A font set in pixels reports a point size of -1, so it ends the loop in the first
    // round and is used unchanged.
    for (;;) {
        reserveTextRoom();
        // Drops the layout's remembered sizes, so that minimumSize measures with the font and the
        // reserved room just set.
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

// Stacks the path field, the add button with the job counter, the file list and the hint line. The
// list has the stretch and takes the spare height; the hint line gets a fixed height in
// reserveTextRoom, so a long hint does not push the list about.
QWidget *MainWindow::createLeftColumn()
{
    auto *column = new QWidget(this);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto *pathRow = new QHBoxLayout;
    pathRow->setSpacing(2);
    m_pathField =
        named(new QLineEdit(column), QStringLiteral("Text1"),
              QStringLiteral("Click on the button below to add this file to the File List."));
    m_pathField->setAccessibleName(QStringLiteral("File path"));
    m_browseButton = named(new QPushButton(QStringLiteral("..."), column),
                           QStringLiteral("Command2"), QStringLiteral("Browse for file..."));
    m_browseButton->setAccessibleName(QStringLiteral("Browse"));
    m_browseButton->setFixedWidth(28);
    pathRow->addWidget(m_pathField);
    pathRow->addWidget(m_browseButton);
    layout->addLayout(pathRow);

    // The job counter sits beside the add button, where the heading leaves no room.
    auto *addRow = new QHBoxLayout;
    addRow->setSpacing(6);
    m_addButton = named(
        new QPushButton(QStringLiteral("Add to File List"), column), QStringLiteral("Command3"),
        QStringLiteral("Click here to add the file in the field above to the File List."));
    m_jobCounter = label(QStringLiteral("Label1"), QString(), column);
    m_jobCounter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_jobCounter->setAccessibleName(QStringLiteral("File counter"));
    addRow->addWidget(m_addButton, 1);
    addRow->addWidget(m_jobCounter);
    layout->addLayout(addRow);

    m_fileListCaption = label(QStringLiteral("Label12"),
                              QStringLiteral("File List:       (Drag'n'Drop enabled)"), column);
    layout->addSpacing(2);
    layout->addWidget(m_fileListCaption);

    m_fileList = named(new QListWidget(column), QStringLiteral("List1"),
                       QStringLiteral("These are the files that you are going to work on. Press "
                                      "Delete to delete the selected one or double-click on it."));
    m_fileList->setAccessibleName(QStringLiteral("File List"));
    m_fileList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_fileListCaption->setBuddy(m_fileList);
    layout->addWidget(m_fileList, 1);

    m_hintLine = label(QStringLiteral("Label3"), QStringLiteral("Welcome to Obscurion!!!"), column);
    m_hintLine->setAutoFillBackground(false);
    m_hintLine->setWordWrap(true);
    m_hintLine->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(m_hintLine);
    return column;
}

QWidget *MainWindow::createRightColumn()
{
    auto *column = new QWidget(this);
    // Kept because reserveTextRoom sets the minimum width of the whole column for the status line.
    m_rightColumn = column;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    // The window's height is fixed; what a smaller font leaves over is shared between the
    // rows instead of gathering below the statistics.
    layout->addWidget(createPasswordGroup());
    layout->addStretch(1);
    auto *groups = new QHBoxLayout;
    groups->setSpacing(6);
    groups->addWidget(createOtherGroup(), 2);
    groups->addWidget(createOptionsGroup(), 3);
    layout->addLayout(groups);
    layout->addStretch(1);
    layout->addWidget(createActivityRow());
    layout->addStretch(1);

    // No accessible name of its own: assistive technology reads what the line says, and
    // the tooltip as the description.
    m_statusLine = named(new QLabel(column), QStringLiteral("Label11"), QStringLiteral("Status."));
    m_statusLine->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_statusLine->setLineWidth(1);
    // A label does not paint its own background by default; without this the black set in the
    // palette below would not show behind the green text.
    m_statusLine->setAutoFillBackground(true);
    QPalette statusColours = m_statusLine->palette();
    statusColours.setColor(QPalette::Window, Qt::black);
    statusColours.setColor(QPalette::WindowText, QColor(0, 255, 0));
    m_statusLine->setPalette(statusColours);
    m_statusLine->setMargin(1);
    layout->addWidget(m_statusLine);

    layout->addWidget(createStatistics());
    layout->addStretch(1);
    return column;
}

// The group is created without a parent and gets one when createRightColumn adds it to its layout;
// the other two groups work the same way. In the grid, the password controls fill columns 0 and 1
// over three rows, while the Method group and the picture button each span all three rows beside
// them.
QGroupBox *MainWindow::createPasswordGroup()
{
    m_passwordGroup =
        named(new QGroupBox(QStringLiteral("Encrypt/Decrypt")), QStringLiteral("Frame1"));
    auto *layout = new QGridLayout(m_passwordGroup);
    layout->setContentsMargins(6, 2, 6, 4);
    layout->setHorizontalSpacing(6);
    layout->setVerticalSpacing(2);

    m_passwordCaption =
        label(QStringLiteral("Label2"), QStringLiteral("Password:"), m_passwordGroup);
    m_passwordField =
        named(new QLineEdit(QString::fromLatin1(DefaultPassword), m_passwordGroup),
              QStringLiteral("Text2"),
              QStringLiteral("The password that will be used as a key for the encryption "
                             "or the decryption."));
    m_passwordField->setAccessibleName(QStringLiteral("Password"));
    m_passwordCaption->setBuddy(m_passwordField);
    // The 8 is written out, not counted: textChanged is connected later in the constructor, so the
    // initial password does not refresh this label. A default password of another length needs
    // this text changed with it.
    m_passwordLength =
        named(new QLabel(QStringLiteral("Password length: 8"), m_passwordGroup),
              QStringLiteral("Label7"), QStringLiteral("This is the password length."));
    m_maskBox =
        named(new QCheckBox(QStringLiteral("Mask"), m_passwordGroup), QStringLiteral("Check1"),
              QStringLiteral("It will mask the password with asterisks. (*)"));

    m_methodGroup =
        named(new QGroupBox(QStringLiteral("Method"), m_passwordGroup), QStringLiteral("Frame3"));
    // Covered by the Method group, as on the original form: it exists but never shows.
    m_methodCaption = label(QStringLiteral("Label17"), QStringLiteral("Method:"), m_passwordGroup);
    // The caption is a child of the group but in no layout. Unless hidden explicitly, it would
    // appear in the group's corner as soon as the group is shown.
    m_methodCaption->hide();
    m_methodGroup->setAccessibleName(m_methodGroup->title());
    auto *methods = new QVBoxLayout(m_methodGroup);
    methods->setContentsMargins(6, 0, 6, 2);
    methods->setSpacing(0);
    m_encryptOption =
        named(new QRadioButton(QStringLiteral("Encrypt"), m_methodGroup), QStringLiteral("Option1"),
              QStringLiteral("It will encrypt the target file using the password that "
                             "you provide."));
    m_selfDecryptOption = named(
        new QRadioButton(QStringLiteral("Self-Decrypt"), m_methodGroup), QStringLiteral("Option2"),
        QStringLiteral("It will create a Self Decrypting EXE for each file in the "
                       "File List using the password you provide."));
    // Radio buttons with the same parent exclude each other, so checking one clears the other.
    // Starting with one checked means that one method is selected from the outset.
    m_encryptOption->setChecked(true);
    methods->addWidget(m_encryptOption);
    methods->addWidget(m_selfDecryptOption);

    m_encryptButton = pictureButton(
        QStringLiteral("Command1"), QStringLiteral("Encrypt/Decrypt"),
        QStringLiteral("Encrypt/Decrypt. Click here to encrypt or decrypt the target file."), false,
        m_passwordGroup);
    m_encryptButton->setFixedSize(48, 48);

    layout->addWidget(m_passwordCaption, 0, 0);
    layout->addWidget(m_maskBox, 0, 1, Qt::AlignRight);
    layout->addWidget(m_passwordField, 1, 0, 1, 2);
    layout->addWidget(m_passwordLength, 2, 0, 1, 2);
    layout->addWidget(m_methodGroup, 0, 2, 3, 1);
    layout->addWidget(m_encryptButton, 0, 3, 3, 1, Qt::AlignCenter);
    layout->setColumnStretch(0, 1);
    return m_passwordGroup;
}

QGroupBox *MainWindow::createOtherGroup()
{
    m_otherGroup = named(new QGroupBox(QStringLiteral("Other")), QStringLiteral("Frame2"));
    auto *layout = new QHBoxLayout(m_otherGroup);
    layout->setContentsMargins(6, 2, 6, 4);
    layout->setSpacing(4);
    m_shredButton =
        pictureButton(QStringLiteral("Command4"), QStringLiteral("Shred"),
                      QStringLiteral("Shredder. Click here to shred the target file. No "
                                     "one will be able to recover it's original data."),
                      false, m_otherGroup);
    m_checksumButton = pictureButton(
        QStringLiteral("Command6"), QStringLiteral("Checksum"),
        QStringLiteral("Checksum. Click here to create a checksum for the selected file."), false,
        m_otherGroup);
    layout->addStretch(1);
    for (PictureButton *button : {m_shredButton, m_checksumButton}) {
        button->setFixedSize(PictureSize);
        layout->addWidget(button);
    }
    layout->addStretch(1);
    return m_otherGroup;
}

// Three toggles that keep their state. Beep on End starts switched on; Boost and Auto Shut Down
// start off, so neither takes effect unless it is switched on.
QGroupBox *MainWindow::createOptionsGroup()
{
    m_optionsGroup =
        named(new QGroupBox(QStringLiteral("Generic Options")), QStringLiteral("Frame4"));
    auto *layout = new QHBoxLayout(m_optionsGroup);
    layout->setContentsMargins(6, 2, 6, 4);
    layout->setSpacing(4);
    m_beepOnEndBox =
        pictureButton(QStringLiteral("Check2"), QStringLiteral("Beep on End"),
                      QStringLiteral("Beep on End. Check this and a beep will be generated "
                                     "when Obscurion finish its work."),
                      true, m_optionsGroup);
    m_boostBox = pictureButton(QStringLiteral("Check3"), QStringLiteral("Boost"),
                               QStringLiteral("Boost!!! Checking this will make Obscurion much "
                                              "faster but your computer will temporarily slow "
                                              "down..."),
                               true, m_optionsGroup);
    m_autoShutDownBox =
        pictureButton(QStringLiteral("Check4"), QStringLiteral("Auto Shut Down"),
                      QStringLiteral("Auto Shut Down. Turn this on and Obscurion will shut "
                                     "down the computer when it is finished."),
                      true, m_optionsGroup);
    m_beepOnEndBox->setChecked(true);
    layout->addStretch(1);
    for (PictureButton *toggle : {m_beepOnEndBox, m_boostBox, m_autoShutDownBox}) {
        toggle->setFixedSize(PictureSize);
        layout->addWidget(toggle);
    }
    layout->addStretch(1);
    return m_optionsGroup;
}

QWidget *MainWindow::createActivityRow()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_jobPicture = label(QStringLiteral("Image1"), QString(), row);
    m_jobPicture->setAccessibleName(QStringLiteral("Activity"));
    m_jobPicture->setFixedSize(32, 32);
    m_jobPicture->setAlignment(Qt::AlignCenter);
    m_pauseButton = named(new QPushButton(QStringLiteral("Pause"), row), QStringLiteral("Command5"),
                          QStringLiteral("Click here to pause."));
    m_stopButton = named(new QPushButton(QStringLiteral("STOP"), row), QStringLiteral("Command7"),
                         QStringLiteral("Click here to stop."));
    // There is no job to pause or stop when the window is built, so both buttons start disabled.
    m_pauseButton->setEnabled(false);
    m_stopButton->setEnabled(false);
    layout->addWidget(m_jobPicture);
    layout->addWidget(m_pauseButton, 1);
    layout->addWidget(m_stopButton, 1);
    return row;
}

// Three rows of caption and value. The first row's value cell holds a nested row, as speed and
// kilobytes left share it. The stretches of 1 given to those two values are placeholders that
// reserveTextRoom replaces with proportional ones.
QWidget *MainWindow::createStatistics()
{
    m_statistics = new QWidget(this);
    auto *layout = new QGridLayout(m_statistics);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(StatisticsSpacing);
    layout->setVerticalSpacing(0);

    m_speedCaption = label(QStringLiteral("Label4"), QStringLiteral("Speed:"), m_statistics);
    m_speedLabel = label(QStringLiteral("Label5"), QStringLiteral("0 KB/s"), m_statistics);
    m_bytesLeftCaption = label(QStringLiteral("Label8"), QStringLiteral("KB Left:"), m_statistics);
    m_bytesLeftLabel = label(QStringLiteral("Label9"), QStringLiteral("0"), m_statistics);
    m_timeLeftCaption =
        label(QStringLiteral("Label6"), QStringLiteral("Estimated time left:"), m_statistics);
    m_timeLeftLabel = label(QStringLiteral("Label10"),
                            QStringLiteral("0 hours 0 minutes 0 seconds"), m_statistics);
    m_finishTimeCaption =
        label(QStringLiteral("Label13"), QStringLiteral("Estimated finish time:"), m_statistics);
    m_finishTimeLabel = label(QStringLiteral("Label14"), QString(), m_statistics);

    m_speedRow = new QHBoxLayout;
    m_speedRow->setSpacing(StatisticsSpacing);
    m_speedRow->addWidget(m_speedLabel, 1);
    m_speedRow->addWidget(m_bytesLeftCaption);
    m_speedRow->addWidget(m_bytesLeftLabel, 1);

    layout->addWidget(m_speedCaption, 0, 0);
    layout->addLayout(m_speedRow, 0, 1);
    layout->addWidget(m_timeLeftCaption, 1, 0);
    layout->addWidget(m_timeLeftLabel, 1, 1);
    layout->addWidget(m_finishTimeCaption, 2, 0);
    layout->addWidget(m_finishTimeLabel, 2, 1);
    layout->setColumnStretch(1, 1);
    return m_statistics;
}

// Builds the menu bar and keeps the actions as members. Just the two Browse and file selection
// paths meet here: the menu item and the "..." button lead to the same slot. The other actions are
// created without a connection, for their owners to connect.
void MainWindow::createMenus()
{
    auto addItem = [](QMenu *menu, const QString &name, const QString &text,
                      const QKeySequence &shortcut = {}) {
        QAction *item = menu->addAction(text);
        item->setObjectName(name);
        // An empty key sequence, the default, means that the item has no shortcut.
        item->setShortcut(shortcut);
        return item;
    };
    auto addMenu = [this](const QString &name, const QString &title) {
        QMenu *menu = menuBar()->addMenu(title);
        menu->setObjectName(name);
        // A menu and the action that opens it are separate objects. Both get the same name, so a
        // search by name finds either one, told apart by type.
        menu->menuAction()->setObjectName(name);
        return menu;
    };

    m_fileMenu = addMenu(QStringLiteral("File"), QStringLiteral("File"));
    m_browseAction = addItem(m_fileMenu, QStringLiteral("browse"), QStringLiteral("Browse"),
                             QKeySequence(Qt::CTRL | Qt::Key_O));
    m_exitAction = addItem(m_fileMenu, QStringLiteral("Exit"), QStringLiteral("Exit"),
                           QKeySequence(Qt::CTRL | Qt::Key_E));
    connect(m_browseAction, &QAction::triggered, this, &MainWindow::showFileSelection);

    m_toolsMenu = addMenu(QStringLiteral("toolsmenu"), QStringLiteral("Tools"));
    m_asciiCodeAction = addItem(m_toolsMenu, QStringLiteral("ASCII"), QStringLiteral("ASCII code"),
                                QKeySequence(Qt::CTRL | Qt::Key_F1));
    m_passwordGeneratorAction =
        addItem(m_toolsMenu, QStringLiteral("Generator"), QStringLiteral("Password Generator"),
                QKeySequence(Qt::CTRL | Qt::Key_F2));
    m_byteCounterAction =
        addItem(m_toolsMenu, QStringLiteral("bytecounter"), QStringLiteral("Byte Counter"),
                QKeySequence(Qt::CTRL | Qt::Key_F3));
    m_autoTransparencyMenu = m_toolsMenu->addMenu(QStringLiteral("AutoTransparency"));
    m_autoTransparencyMenu->setObjectName(QStringLiteral("AutoTransparency"));
    m_autoTransparencyMenu->menuAction()->setObjectName(QStringLiteral("AutoTransparency"));
    m_setupAutoTransAction =
        addItem(m_autoTransparencyMenu, QStringLiteral("SetupAutoTrans"), QStringLiteral("Setup"));
    m_autoTransEnabledAction =
        addItem(m_autoTransparencyMenu, QStringLiteral("AutoTransEnabled"),
                QStringLiteral("Enabled"), QKeySequence(Qt::CTRL | Qt::Key_F4));
    m_autoTransEnabledAction->setCheckable(true);
    // Set while nothing can be connected to the new action yet, so the initial state sends no
    // notice to a slot.
    m_autoTransEnabledAction->setChecked(true);
    m_shortcutAction = addItem(m_toolsMenu, QStringLiteral("Scut"), QStringLiteral("Shortcut"),
                               QKeySequence(Qt::CTRL | Qt::Key_F5));

    m_helpMenu = addMenu(QStringLiteral("Help"), QStringLiteral("Help"));
    // One item for each help text, appended in the order of helpItems(), so an index into
    // m_helpActions is also the index of its help text.
    for (const HelpItem &help : helpItems())
        m_helpActions.append(addItem(m_helpMenu, help.objectName, help.caption));

    // An action placed directly on the menu bar, without a menu below it: choosing it triggers it
    // at once.
    m_aboutAction = menuBar()->addAction(QStringLiteral("About"));
    m_aboutAction->setObjectName(QStringLiteral("About"));
}

// Runs after both columns are built, since it passes on their widgets. A control added to the
// window later has to be listed here as well to be watched.
void MainWindow::setUpHints()
{
    m_hints = new HintLine(m_hintLine, this);
    m_hints->setObjectName(QStringLiteral("hintLine"));
    // Mouse events over a list arrive at its viewport, the inner widget that shows the rows, so
    // the viewport is passed along with the list.
    m_hints->watch(m_fileList, m_fileList->viewport());
    const QList<QWidget *> controls = {
        m_pathField,      m_passwordField, m_encryptButton,   m_browseButton,  m_addButton,
        m_shredButton,    m_pauseButton,   m_checksumButton,  m_stopButton,    m_maskBox,
        m_beepOnEndBox,   m_boostBox,      m_autoShutDownBox, m_encryptOption, m_selfDecryptOption,
        m_passwordLength, m_statusLine};
    for (QWidget *control : controls)
        m_hints->watch(control);
}

// This and the five accessors below hand out the base class, so callers can connect to a button or
// read its state without knowing PictureButton. The conversion needs the complete class, which is
// included here.
QAbstractButton *MainWindow::encryptButton() const
{
    return m_encryptButton;
}

QAbstractButton *MainWindow::shredButton() const
{
    return m_shredButton;
}

QAbstractButton *MainWindow::checksumButton() const
{
    return m_checksumButton;
}

QAbstractButton *MainWindow::beepOnEndBox() const
{
    return m_beepOnEndBox;
}

QAbstractButton *MainWindow::boostBox() const
{
    return m_boostBox;
}

QAbstractButton *MainWindow::autoShutDownBox() const
{
    return m_autoShutDownBox;
}

// Gives each picture button a pair of icons with neighbouring numbers. The three action buttons
// share one cursor and the three toggles another.
void MainWindow::applyPictures()
{
    setWindowIcon(pictureIcon(1));
    m_encryptButton->setPictures(pictureIcon(10), pictureIcon(11));
    m_shredButton->setPictures(pictureIcon(40), pictureIcon(41));
    m_checksumButton->setPictures(pictureIcon(30), pictureIcon(31));
    for (PictureButton *button : {m_encryptButton, m_shredButton, m_checksumButton})
        button->setCursor(pictureButtonCursor());

    m_beepOnEndBox->setPictures(pictureIcon(60), pictureIcon(61));
    m_boostBox->setPictures(pictureIcon(20), pictureIcon(21));
    m_autoShutDownBox->setPictures(pictureIcon(70), pictureIcon(71));
    for (PictureButton *toggle : {m_beepOnEndBox, m_boostBox, m_autoShutDownBox})
        toggle->setCursor(pictureToggleCursor());

    // The size is in logical pixels and the ratio scales it for the screen: 32 by 32 at a ratio of
    // 2 asks for 64 by 64 device pixels, which keeps the picture sharp.
    m_jobPicture->setPixmap(pictureIcon(90).pixmap(m_jobPicture->size(), devicePixelRatio()));
}

// With create false this is a mere query and may return null, so code that just wants to know
// about an open window does not build one. With create true it returns the existing window or
// makes one.
FileSelectionWindow *MainWindow::fileSelectionWindow(bool create)
{
    if (!m_fileSelection && create) {
        m_fileSelection = new FileSelectionWindow(m_prompter, this);
        // Closing the window deletes it, and the null test above then has to see an empty pointer
        // so that the next request builds a fresh window. The member must therefore go null on
        // deletion, as a QPointer does.
        m_fileSelection->setAttribute(Qt::WA_DeleteOnClose);
        // The chosen path goes into the path field and not straight into the File List; adding it
        // remains a separate step.
        connect(m_fileSelection, &FileSelectionWindow::fileChosen, m_pathField,
                &QLineEdit::setText);
    }
    return m_fileSelection;
}

// Follows the same create rule as fileSelectionWindow, but sets no delete-on-close attribute here.
ChecksumWindow *MainWindow::checksumWindow(bool create)
{
    if (!m_checksum && create)
        m_checksum = new ChecksumWindow(this);
    return m_checksum;
}

void MainWindow::showFileSelection()
{
    FileSelectionWindow *window = fileSelectionWindow(true);
    // show() does nothing for a window that is already visible, so the two calls after it bring an
    // open window to the front and give it the focus.
    window->show();
    window->raise();
    window->activateWindow();
}

// Replaces any earlier handler. The handler returns false to refuse the close, the same meaning as
// in Lifecycle::closeRequested; an empty one lets each close through.
void MainWindow::setCloseHandler(std::function<bool()> handler)
{
    m_closeHandler = std::move(handler);
}

bool MainWindow::jobRunning() const
{
    // Calling an empty std::function throws, so the query is tested first. Without a query, no job
    // counts as running.
    return m_jobRunning && m_jobRunning();
}

void MainWindow::setJobRunningQuery(std::function<bool()> query)
{
    m_jobRunning = std::move(query);
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // A font change can arrive before the constructor has set the central widget; there is nothing
    // to fit then, and the constructor calls fitFont itself at its end.
    if (event->type() == QEvent::FontChange && centralWidget())
        fitFont();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The handler runs once for each close request. An ignored event leaves the window open, so a
    // refusal can be followed by another attempt later.
    if (m_closeHandler && !m_closeHandler()) {
        event->ignore();
        return;
    }
    event->accept();
}

// Counts the codes that passwordCodes makes of the text instead of the characters in the field, so
// the number shown follows that conversion.
void MainWindow::updatePasswordLength()
{
    m_passwordLength->setText(QStringLiteral("Password length: ") +
                              QString::number(passwordCodes(m_passwordField->text()).size()));
}

// Changes the display alone; the text stays the same and updatePasswordLength is not triggered. In
// Password mode the field asks its style for the masking character, which is where AsteriskStyle
// comes in.
void MainWindow::updateMask()
{
    m_passwordField->setEchoMode(m_maskBox->isChecked() ? QLineEdit::Password : QLineEdit::Normal);
}

// Limits the global pool for the whole process, so other tasks handed to that pool also run one at
// a time. Tasks already running are not stopped, so the limit is best set before work is queued.
// Separate pools and threads created directly are not affected.
void paintOnOneThread()
{
    QThreadPool::globalInstance()->setMaxThreadCount(1);
}

} // namespace obscurion
