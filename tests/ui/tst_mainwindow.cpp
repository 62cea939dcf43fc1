// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChecksumWindow.h"
#include "HelpTexts.h"
#include "MainWindow.h"
#include "PictureButton.h"
#include "ScriptedPrompter.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

using namespace obscurion;

namespace {

// Builds a fresh MainWindow over a scripted prompter for each test row and checks its widgets,
// menus, hover hints, password field, checksum window and close handling. The tables feed the
// tests through Qt Test's data rows, and in several of them the row's tag is also the object name
// looked up in the window, so a tag can't be reworded freely. Small helpers turn different widget
// kinds into comparable values: a caption, a ticked state, a rendered image, or a simulated mouse
// move. The tests read the window through its accessors or by object name and share no state
// beyond the window and prompter that init() makes and cleanup() deletes.
enum Checked { NotCheckable = -1, Unticked = 0, Ticked = 1 };

// Tries the widget kinds in turn, because text() and title() have no common base method. A kind
// not handled here, such as the QListWidget, yields a null string, which compares equal to the
// empty caption in the tables.
QString captionOf(const QWidget *widget)
{
    if (auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (auto *edit = qobject_cast<const QLineEdit *>(widget))
        return edit->text();
    if (auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    if (auto *group = qobject_cast<const QGroupBox *>(widget))
        return group->title();
    return {};
}

// Folds two questions into one int so that a single table column can hold the answer. Anything
// that is not a checkable button gives NotCheckable; a group box does too, since it is no
// QAbstractButton.
int checkedOf(const QWidget *widget)
{
    auto *button = qobject_cast<const QAbstractButton *>(widget);
    if (!button || !button->isCheckable())
        return NotCheckable;
    return button->isChecked() ? Ticked : Unticked;
}

// Sends the events straight to the widget, so the real pointer is not moved and the result can be
// read as soon as this returns. The window need not be shown.
void moveMouseOver(QWidget *widget)
{
    // The centre in the widget's own coordinates: a widget of 60 by 20 gives (30, 10).
    const QPointF local(widget->width() / 2.0, widget->height() / 2.0);
    const QPointF global = widget->mapToGlobal(local);
    // Enter goes before the move, the order in which a real mouse would deliver them.
    QEnterEvent enter(local, local, global);
    QCoreApplication::sendEvent(widget, &enter);
    QMouseEvent move(QEvent::MouseMove, local, local, global, Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &move);
}

// QIcon has no equality operator, so icons are compared through their pixels. The fixed size and
// the device pixel ratio of 1.0 keep the images comparable whatever the scale of the screen.
QImage rendered(const QIcon &icon)
{
    return icon.pixmap(QSize(32, 32), 1.0).toImage();
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name and runs before init(), when no window is alive for that test, so tables must hold
// plain values and must not touch m_window.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void controls_data();
    void controls();
    void windowShape();
    void captionsFitWithAnyDesktopFont_data();
    void captionsFitWithAnyDesktopFont();
    void statusAndHintLook();
    void labelsReadTheirTextAloud_data();
    void labelsReadTheirTextAloud();
    void titleTimer();
    void menus_data();
    void menus();
    void menuBarOrder();
    void pictureControls_data();
    void pictureControls();

    void hintShowsEachControlsTooltip_data();
    void hintShowsEachControlsTooltip();
    void hintStaysWhenTheMouseLeaves();
    void hintIgnoresDisabledControls();

    void maskTogglesEcho();
    void passwordLengthFollowsText_data();
    void passwordLengthFollowsText();

    void checksumWindow();
    void checksumWindowPaintsBatchesTogether();
    void checksumWindowSitsBesideMainWindow();
    void closeHandlerDecides();

private:
    // Sits outside the slots section, otherwise Qt Test's slot lookup would have to deal with it
    // as a candidate test.
    QAction *typedItem(const QString &name) const;

    // Both pointers are owned here and are valid only between init() and cleanup().
    ScriptedPrompter *m_prompter = nullptr;
    MainWindow *m_window = nullptr;
};

// Runs before each data row, not just once per test function, so a change made by one row can't
// leak into the next.
void TestMainWindow::init()
{
    m_prompter = new ScriptedPrompter;
    m_window = new MainWindow(*m_prompter);
}

// The window was constructed with a reference to the prompter, so it is deleted first and the
// prompter outlives it.
void TestMainWindow::cleanup()
{
    delete m_window;
    delete m_prompter;
}

// Expected state of a newly built window. Each row's tag is the object name that controls()
// searches for, and the order of the values streamed into a row must match the order of the
// columns.
void TestMainWindow::controls_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<int>("checked");

    // The defaults describe an enabled, visible control that can't be ticked. A row that sets only
    // the ticked state still has to spell out the two flags before it.
    const auto row = [](const char *name, const char *kind, const char *caption,
                        const char *toolTip, bool enabled = true, bool visible = true,
                        int checked = NotCheckable) {
        QTest::newRow(name) << QString::fromLatin1(kind) << QString::fromLatin1(caption)
                            << QString::fromLatin1(toolTip) << enabled << visible << checked;
    };
    // The meta-object's class name includes the namespace, so the kind has to be written qualified
    // for inherits() to match.
    const char *picture = "obscurion::PictureButton";
    row("Text1", "QLineEdit", "", "Click on the button below to add this file to the File List.");
    row("Command2", "QPushButton", "...", "Browse for file...");
    row("Command3", "QPushButton", "Add to File List",
        "Click here to add the file in the field above to the File List.");
    row("Label12", "QLabel", "File List:       (Drag'n'Drop enabled)", "");
    row("Label1", "QLabel", "", "");
    row("List1", "QListWidget", "",
        "These are the files that you are going to work on. Press Delete to delete the "
        "selected one or double-click on it.");
    row("Label3", "QLabel", "Welcome to Obscurion!!!", "");
    row("Frame1", "QGroupBox", "Encrypt/Decrypt", "");
    row("Label2", "QLabel", "Password:", "");
    row("Text2", "QLineEdit", "Lanterns",
        "The password that will be used as a key for the encryption or the decryption.");
    // The 8 is the length of the default password "Lanterns" two rows up; change one and the other
    // has to follow.
    row("Label7", "QLabel", "Password length: 8", "This is the password length.");
    row("Check1", "QCheckBox", "Mask", "It will mask the password with asterisks. (*)", true, true,
        Unticked);
    row("Frame3", "QGroupBox", "Method", "");
    // The one control expected to be hidden in a new window.
    row("Label17", "QLabel", "Method:", "", true, false);
    row("Option1", "QRadioButton", "Encrypt",
        "It will encrypt the target file using the password that you provide.", true, true, Ticked);
    row("Option2", "QRadioButton", "Self-Decrypt",
        "It will create a Self Decrypting EXE for each file in the File List using the "
        "password you provide.",
        true, true, Unticked);
    row("Command1", picture, "",
        "Encrypt/Decrypt. Click here to encrypt or decrypt the target file.");
    row("Frame2", "QGroupBox", "Other", "");
    row("Command4", picture, "",
        "Shredder. Click here to shred the target file. No one will be able to recover it's "
        "original data.");
    row("Command6", picture, "",
        "Checksum. Click here to create a checksum for the selected file.");
    row("Frame4", "QGroupBox", "Generic Options", "");
    row("Check2", picture, "",
        "Beep on End. Check this and a beep will be generated when Obscurion finish its work.",
        true, true, Ticked);
    row("Check3", picture, "",
        "Boost!!! Checking this will make Obscurion much faster but your computer will "
        "temporarily slow down...",
        true, true, Unticked);
    row("Check4", picture, "",
        "Auto Shut Down. Turn this on and Obscurion will shut down the computer when it is "
        "finished.",
        true, true, Unticked);
    row("Image1", "QLabel", "", "");
    // Pause and STOP start out disabled; hintIgnoresDisabledControls() enables them by hand.
    row("Command5", "QPushButton", "Pause", "Click here to pause.", false);
    row("Command7", "QPushButton", "STOP", "Click here to stop.", false);
    row("Label11", "QLabel", "", "Status.");
    row("Label4", "QLabel", "Speed:", "");
    row("Label5", "QLabel", "0 KB/s", "");
    row("Label8", "QLabel", "KB Left:", "");
    row("Label9", "QLabel", "0", "");
    row("Label6", "QLabel", "Estimated time left:", "");
    row("Label10", "QLabel", "0 hours 0 minutes 0 seconds", "");
    row("Label13", "QLabel", "Estimated finish time:", "");
    row("Label14", "QLabel", "", "");
}

void TestMainWindow::controls()
{
    QFETCH(QString, kind);
    QFETCH(QString, caption);
    QFETCH(QString, toolTip);
    QFETCH(bool, enabled);
    QFETCH(bool, visible);
    QFETCH(int, checked);

    const QString name = QString::fromLatin1(QTest::currentDataTag());
    const QList<QWidget *> found = m_window->findChildren<QWidget *>(name);
    // The search covers the whole widget tree, so a missing control and a duplicated object name
    // both fail here. It also makes the first() below valid.
    QCOMPARE(found.size(), 1);
    QWidget *control = found.first();
    // inherits() accepts subclasses as well; on failure the message shows the actual class.
    QVERIFY2(control->inherits(kind.toLatin1()), control->metaObject()->className());
    QCOMPARE(captionOf(control), caption);
    QCOMPARE(control->toolTip(), toolTip);
    QCOMPARE(control->isEnabled(), enabled);
    // isVisibleTo() asks whether the control would show if the window did. isVisible() would be
    // false for all of them, as the window is never shown in this test.
    QCOMPARE(control->isVisibleTo(m_window), visible);
    QCOMPARE(checkedOf(control), checked);
}

void TestMainWindow::windowShape()
{
    QCOMPARE(m_window->objectName(), QStringLiteral("Form1"));
    m_window->show();
    // Sizes are read only after the window is on screen, when its layout has been applied.
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QCOMPARE(m_window->centralWidget()->size(), QSize(551, 274));
    // Equal minimum and maximum sizes are what make the window fixed in size.
    QCOMPARE(m_window->minimumSize(), m_window->maximumSize());
    const Qt::WindowFlags flags = m_window->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
}

void TestMainWindow::captionsFitWithAnyDesktopFont_data()
{
    QTest::addColumn<qreal>("pointSize");
    QTest::newRow("8 pt") << 8.0;
    QTest::newRow("9 pt") << 9.0;
    QTest::newRow("11 pt") << 11.0;
    QTest::newRow("16 pt") << 16.0;
}

// Builds its own window after changing the application font, since the one from init() was built
// with the desktop font. The central area has to keep its 551 by 274 size at each tested point
// size.
void TestMainWindow::captionsFitWithAnyDesktopFont()
{
    QFETCH(qreal, pointSize);
    const QFont desktopFont = QApplication::font();
    QFont font = desktopFont;
    font.setPointSizeF(pointSize);
    // A failing QCOMPARE or QVERIFY returns from the function at once, so the font is restored by
    // a guard; otherwise later tests would run with the wrong one. The window is declared after
    // the guard and is therefore destroyed before the font changes back.
    const auto restore = qScopeGuard([&] { QApplication::setFont(desktopFont); });
    QApplication::setFont(font);
    MainWindow window(*m_prompter);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.centralWidget()->size(), QSize(551, 274));

    // No caption is cut: every control is as wide as its text needs and lies inside its
    // parent.
    for (QWidget *widget : window.centralWidget()->findChildren<QWidget *>()) {
        // Line edits scroll their text, so a long one is not a fault of layout. The Hint line is
        // left out because its text may take several lines; the second loop measures it by height.
        if (!widget->isVisible() || captionOf(widget).isEmpty() ||
            qobject_cast<QLineEdit *>(widget) || widget == window.hintLine())
            continue;
        // A control with a capped width is measured by the bare width of its text, as its size
        // hint may ask for margins beyond the cap. One without a cap must reach its full minimum
        // size hint.
        const int needed = widget->maximumWidth() < QWIDGETSIZE_MAX
                               ? widget->fontMetrics().horizontalAdvance(captionOf(widget))
                               : widget->minimumSizeHint().width();
        QVERIFY2(widget->width() >= needed, qPrintable(widget->objectName()));
        QVERIFY2(widget->height() >= widget->minimumSizeHint().height(),
                 qPrintable(widget->objectName()));
        // right() and bottom() name the last pixel inside the widget, hence the strict comparison:
        // a child at x 0 and 100 wide has right() 99 and just fits a parent 100 wide.
        QVERIFY2(widget->geometry().right() < widget->parentWidget()->width() &&
                     widget->geometry().bottom() < widget->parentWidget()->height(),
                 qPrintable(widget->objectName()));
    }

    // The Hint line shows even the longest tooltip whole.
    QLabel *hint = window.hintLine();
    for (QWidget *widget : window.centralWidget()->findChildren<QWidget *>()) {
        if (widget->toolTip().isEmpty())
            continue;
        // Puts each tooltip into the Hint line directly, without hovering, and asks how tall the
        // label must be at its present width to show it.
        hint->setText(widget->toolTip());
        QVERIFY2(hint->heightForWidth(hint->width()) <= hint->height(),
                 qPrintable(widget->objectName()));
    }
}

void TestMainWindow::statusAndHintLook()
{
    QLabel *status = m_window->statusLine();
    // The palette's Window colour is painted behind a label only when it fills its own background,
    // so the black checked next depends on this flag.
    QVERIFY(status->autoFillBackground());
    QCOMPARE(status->palette().color(QPalette::Window), QColor(Qt::black));
    QCOMPARE(status->palette().color(QPalette::WindowText), QColor(0, 255, 0));
    QVERIFY(status->frameShape() != QFrame::NoFrame);
    QVERIFY(!m_window->hintLine()->autoFillBackground());
}

void TestMainWindow::labelsReadTheirTextAloud_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("the Status line, a phase") << "Label11"
                                              << "Flushing to disk...";
    QTest::newRow("the Status line, the bar") << "Label11"
                                              << "||||||||||           50%";
    QTest::newRow("the speed") << "Label5"
                               << "1024 KB/s";
    QTest::newRow("the password length") << "Label7"
                                         << "Password length: 8";
}

// What assistive technology, and anything driving the window through the accessibility tree,
// reads: a label's text as its name, its tooltip as the description.
void TestMainWindow::labelsReadTheirTextAloud()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    auto *label = m_window->findChild<QLabel *>(name);
    QVERIFY(label);
    // The text is changed after the window is built, so the accessible name has to follow the
    // current text; a name fixed at construction would fail.
    label->setText(text);

    // The interface belongs to Qt's accessibility cache and must not be deleted here.
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(label);
    QVERIFY(node);
    QCOMPARE(node->text(QAccessible::Name), text);
    QCOMPARE(node->text(QAccessible::Description), label->toolTip());
}

// The timer exists from the start but must not run in a new window.
void TestMainWindow::titleTimer()
{
    QTimer *timer = m_window->titleTimer();
    QCOMPARE(timer->objectName(), QStringLiteral("Timer1"));
    QCOMPARE(timer->interval(), 2000);
    QVERIFY(!timer->isActive());
}

// The tag is the item's object name, and the position counts from 0 within the named menu.
// AutoTransparency serves twice: as the fourth entry of toolsmenu and as the submenu that holds
// two items of its own.
void TestMainWindow::menus_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QKeySequence>("shortcut");

    const auto item = [](const char *menu, int position, const char *name, const char *caption,
                         const QKeySequence &shortcut = {}) {
        QTest::newRow(name) << QString::fromLatin1(menu) << position << QString::fromLatin1(caption)
                            << shortcut;
    };
    item("File", 0, "browse", "Browse", QKeySequence(Qt::CTRL | Qt::Key_O));
    item("File", 1, "Exit", "Exit", QKeySequence(Qt::CTRL | Qt::Key_E));
    item("toolsmenu", 0, "ASCII", "ASCII code", QKeySequence(Qt::CTRL | Qt::Key_F1));
    item("toolsmenu", 1, "Generator", "Password Generator", QKeySequence(Qt::CTRL | Qt::Key_F2));
    item("toolsmenu", 2, "bytecounter", "Byte Counter", QKeySequence(Qt::CTRL | Qt::Key_F3));
    item("toolsmenu", 3, "AutoTransparency", "AutoTransparency");
    item("toolsmenu", 4, "Scut", "Shortcut", QKeySequence(Qt::CTRL | Qt::Key_F5));
    item("AutoTransparency", 0, "SetupAutoTrans", "Setup");
    item("AutoTransparency", 1, "AutoTransEnabled", "Enabled", QKeySequence(Qt::CTRL | Qt::Key_F4));
    const char *help[][2] = {
        {"Dragdrophelp", "Drag'n'Drop"},  {"Encrypthelp", "Encrypt/Decrypt"},
        {"Shredhelp", "Shred"},           {"Checksumhelp", "Checksum"},
        {"pausehelp", "Pause"},           {"Statisticshelp", "Statistics"},
        {"CLhelp", "Command Line"},       {"pstrhelp", "PasStrength"},
        {"ASCIIhelp", "ASCII code tool"}, {"Generatorhelp", "Password Generator"},
        {"BoostHelp", "Boost!!!"},        {"Transhelp", "AutoTransparency"},
        {"ASD", "Auto Shut Down"},        {"SDN", "Self-Decrypt Notes"}};
    // The index becomes the expected position, so the order of the array is part of the check:
    // "Checksumhelp" at index 3 must be the fourth Help entry. The bound has to match the array's
    // length, and menuBarOrder() expects the same 14.
    for (int i = 0; i < 14; ++i)
        item("Help", i, help[i][0], help[i][1]);
}

// The window's typed member for the menu item of that name.
QAction *TestMainWindow::typedItem(const QString &name) const
{
    // A submenu is represented in its parent by its menuAction(), which is why that pointer stands
    // for AutoTransparency here.
    const QHash<QString, QAction *> items = {
        {"browse", m_window->browseAction()},
        {"Exit", m_window->exitAction()},
        {"ASCII", m_window->asciiCodeAction()},
        {"Generator", m_window->passwordGeneratorAction()},
        {"bytecounter", m_window->byteCounterAction()},
        {"AutoTransparency", m_window->autoTransparencyMenu()->menuAction()},
        {"Scut", m_window->shortcutAction()},
        {"SetupAutoTrans", m_window->setupAutoTransAction()},
        {"AutoTransEnabled", m_window->autoTransEnabledAction()},
    };
    if (items.contains(name))
        return items.value(name);
    const QList<HelpItem> &help = helpItems();
    // Help items are found by index, so helpItems() and helpActions() must keep the same order.
    // value() returns a null pointer where an action is lacking, and so does an unknown name;
    // either way the comparison in menus() fails instead of crashing.
    for (qsizetype i = 0; i < help.size(); ++i) {
        if (help[i].objectName == name)
            return m_window->helpActions().value(i);
    }
    return nullptr;
}

void TestMainWindow::menus()
{
    QFETCH(QString, menu);
    QFETCH(int, position);
    QFETCH(QString, caption);
    QFETCH(QKeySequence, shortcut);

    const QString name = QString::fromLatin1(QTest::currentDataTag());
    // findChild() searches the tree below the menu bar, so it reaches the nested AutoTransparency
    // submenu too.
    auto *owner = m_window->menuBar()->findChild<QMenu *>(menu);
    QVERIFY(owner);
    // Guards the at() below, which must not be called with an index out of range.
    QVERIFY(position < owner->actions().size());
    QAction *item = owner->actions().at(position);
    QCOMPARE(item->objectName(), name);
    // Compares pointers: the accessor must return the very action shown in the menu, not another
    // with the same name.
    QCOMPARE(item, typedItem(name));
    QCOMPARE(item->text(), caption);
    QCOMPARE(item->shortcut(), shortcut);
    // One item alone can be ticked, and it starts ticked, so the same expression serves both
    // checks.
    QCOMPARE(item->isCheckable(), name == QLatin1String("AutoTransEnabled"));
    QCOMPARE(item->isChecked(), name == QLatin1String("AutoTransEnabled"));
}

void TestMainWindow::menuBarOrder()
{
    QStringList titles;
    for (QAction *entry : m_window->menuBar()->actions())
        titles << entry->text();
    QCOMPARE(titles, (QStringList{"File", "Tools", "Help", "About"}));
    QCOMPARE(m_window->fileMenu()->objectName(), QStringLiteral("File"));
    QCOMPARE(m_window->toolsMenu()->objectName(), QStringLiteral("toolsmenu"));
    QCOMPARE(m_window->helpMenu()->objectName(), QStringLiteral("Help"));
    QCOMPARE(m_window->helpMenu()->actions().size(), 14);
    QAction *about = m_window->aboutAction();
    QCOMPARE(about->objectName(), QStringLiteral("About"));
    // About sits in the menu bar as a plain action that opens no menu.
    QVERIFY(!about->menu());
}

// The tag is the button's object name, and the numbers are passed to pictureIcon() as they are.
// The toggle column decides which half of pictureControls() runs.
void TestMainWindow::pictureControls_data()
{
    QTest::addColumn<QString>("accessibleName");
    QTest::addColumn<int>("picture");
    QTest::addColumn<int>("downPicture");
    QTest::addColumn<bool>("toggle");

    QTest::newRow("Command1") << "Encrypt/Decrypt" << 10 << 11 << false;
    QTest::newRow("Command4") << "Shred" << 40 << 41 << false;
    QTest::newRow("Command6") << "Checksum" << 30 << 31 << false;
    QTest::newRow("Check2") << "Beep on End" << 60 << 61 << true;
    QTest::newRow("Check3") << "Boost" << 20 << 21 << true;
    QTest::newRow("Check4") << "Auto Shut Down" << 70 << 71 << true;
}

void TestMainWindow::pictureControls()
{
    QFETCH(QString, accessibleName);
    QFETCH(int, picture);
    QFETCH(int, downPicture);
    QFETCH(bool, toggle);

    auto *button = m_window->findChild<PictureButton *>(QTest::currentDataTag());
    QVERIFY(button);
    QCOMPARE(button->accessibleName(), accessibleName);
    QCOMPARE(button->isCheckable(), toggle);
    QCOMPARE(rendered(button->picture()), rendered(pictureIcon(picture)));
    QCOMPARE(rendered(button->downPicture()), rendered(pictureIcon(downPicture)));
    const QCursor expected = toggle ? pictureToggleCursor() : pictureButtonCursor();
    QCOMPARE(button->cursor().shape(), expected.shape());
    // Cursors made from pixmaps share one shape value, so the pixmap is compared as well to tell
    // them apart.
    QCOMPARE(button->cursor().pixmap().toImage(), expected.pixmap().toImage());

    // The picture follows the state: pressed for a button, ticked for a toggle.
    if (toggle) {
        // Unticked explicitly first, because Check2 starts out ticked.
        button->setChecked(false);
        QCOMPARE(rendered(button->shownPicture()), rendered(pictureIcon(picture)));
        button->setChecked(true);
        QCOMPARE(rendered(button->shownPicture()), rendered(pictureIcon(downPicture)));
    } else {
        QCOMPARE(rendered(button->shownPicture()), rendered(pictureIcon(picture)));
        // setDown() changes the look without emitting pressed() or clicked(), so no job or dialog
        // is started by the test.
        button->setDown(true);
        QCOMPARE(rendered(button->shownPicture()), rendered(pictureIcon(downPicture)));
        button->setDown(false);
        QCOMPARE(rendered(button->shownPicture()), rendered(pictureIcon(picture)));
    }
}

// These are the controls whose row in controls_data() has a tooltip. A control that gains or loses
// one has to be changed in both tables.
void TestMainWindow::hintShowsEachControlsTooltip_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"Text1", "Text2", "List1", "Command1", "Command2", "Command3",
                             "Command4", "Command5", "Command6", "Command7", "Check1", "Check2",
                             "Check3", "Check4", "Option1", "Option2", "Label7", "Label11"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestMainWindow::hintShowsEachControlsTooltip()
{
    QFETCH(QString, name);
    auto *control = m_window->findChild<QWidget *>(name);
    QVERIFY(control);
    // Command5 and Command7 start disabled, and a disabled control leaves the Hint line alone.
    control->setEnabled(true);
    // A marker text that matches no tooltip, so the comparison can pass only if the mouse move
    // itself changed the line.
    m_window->hintLine()->setText(QStringLiteral("before"));
    // The list's items lie on its viewport, where the mouse really moves.
    auto *list = qobject_cast<QListWidget *>(control);
    moveMouseOver(list ? list->viewport() : control);
    QCOMPARE(m_window->hintLine()->text(), control->toolTip());
    // Without this, an empty hint and an empty tooltip would count as a match.
    QVERIFY(!control->toolTip().isEmpty());
}

void TestMainWindow::hintStaysWhenTheMouseLeaves()
{
    moveMouseOver(m_window->encryptButton());
    const QString hint =
        QStringLiteral("Encrypt/Decrypt. Click here to encrypt or decrypt the target file.");
    QCOMPARE(m_window->hintLine()->text(), hint);
    // Neither passing over the two groups and the caption nor leaving the button may clear or
    // replace the last hint.
    moveMouseOver(m_window->passwordGroup());
    moveMouseOver(m_window->optionsGroup());
    moveMouseOver(m_window->fileListCaption());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(m_window->encryptButton(), &leave);
    QCOMPARE(m_window->hintLine()->text(), hint);
}

void TestMainWindow::hintIgnoresDisabledControls()
{
    // As during a job: Command1 locked, Pause and STOP enabled.
    m_window->encryptButton()->setEnabled(false);
    m_window->pauseButton()->setEnabled(true);
    m_window->stopButton()->setEnabled(true);
    moveMouseOver(m_window->encryptButton());
    // The disabled button must not replace the opening text of the Hint line.
    QCOMPARE(m_window->hintLine()->text(), QStringLiteral("Welcome to Obscurion!!!"));
    moveMouseOver(m_window->stopButton());
    QCOMPARE(m_window->hintLine()->text(), QStringLiteral("Click here to stop."));
    // A second pass, now with another hint showing: the disabled button must neither show its own
    // tooltip nor clear the one from STOP.
    moveMouseOver(m_window->encryptButton());
    QCOMPARE(m_window->hintLine()->text(), QStringLiteral("Click here to stop."));
}

void TestMainWindow::maskTogglesEcho()
{
    QLineEdit *password = m_window->passwordField();
    QCOMPARE(password->echoMode(), QLineEdit::Normal);
    m_window->maskBox()->setChecked(true);
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    // The mask character comes from the style, which is asked with the field itself as argument
    // because the answer may differ from one widget to another.
    QCOMPARE(password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, password),
             int('*'));
    // Masking changes only what is drawn; the password must stay the same both when it is switched
    // on and when it is switched off.
    QCOMPARE(password->text(), QStringLiteral("Lanterns"));
    m_window->maskBox()->setChecked(false);
    QCOMPARE(password->echoMode(), QLineEdit::Normal);
    QCOMPARE(password->text(), QStringLiteral("Lanterns"));
}

void TestMainWindow::passwordLengthFollowsText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("label");
    QTest::newRow("empty") << ""
                           << "Password length: 0";
    QTest::newRow("one") << "x"
                         << "Password length: 1";
    // Leading, inner and trailing spaces all count: 2 + 1 + 1 + 1 + 2 = 7.
    QTest::newRow("spaces count") << "  a b  "
                                  << "Password length: 7";
    QTest::newRow("254") << QString(254, QLatin1Char('k')) << "Password length: 254";
    // A character outside the code table still stands for one password character.
    QTest::newRow("emoji") << QString::fromUtf8("\xF0\x9F\x98\x80") << "Password length: 1";
}

void TestMainWindow::passwordLengthFollowsText()
{
    QFETCH(QString, text);
    QFETCH(QString, label);
    // Setting a different text first makes sure the next call is a real change, as QLineEdit emits
    // no textChanged() for an equal text. A label left stale would read 14, which no row expects.
    m_window->passwordField()->setText(QStringLiteral("something else"));
    m_window->passwordField()->setText(text);
    QCOMPARE(m_window->passwordLength()->text(), label);
}

void TestMainWindow::checksumWindow()
{
    // Must come before any call with true: false only asks for an existing window and gets null,
    // while true creates it. Later calls with true return the same one.
    QCOMPARE(m_window->checksumWindow(false), nullptr);
    ChecksumWindow *form3 = m_window->checksumWindow(true);
    QVERIFY(form3);
    QCOMPARE(m_window->checksumWindow(true), form3);
    QCOMPARE(form3->objectName(), QStringLiteral("Form3"));
    QCOMPARE(form3->windowTitle(), QStringLiteral("Obscurion - Checksum"));
    QVERIFY(!form3->isVisible());
    QCOMPARE(form3->size(), QSize(259, 300));
    QCOMPARE(form3->minimumSize(), form3->maximumSize());
    QVERIFY(!form3->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!form3->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

    QPlainTextEdit *text = form3->resultText();
    QCOMPARE(text->objectName(), QStringLiteral("Text1"));
    QVERIFY(text->isReadOnly());
    QVERIFY(text->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    QVERIFY(text->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));
    QCOMPARE(text->lineWrapMode(), QPlainTextEdit::NoWrap);
    QCOMPARE(text->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    form3->appendLine(QStringLiteral("1/2/3/4 <- /tmp/a"));
    form3->appendLine(QStringLiteral("FF/10/0/A <- /tmp/b c"));
    // Each appended line ends in CR LF in the returned text, the last one included.
    QCOMPARE(form3->text(), QStringLiteral("1/2/3/4 <- /tmp/a\r\nFF/10/0/A <- /tmp/b c\r\n"));
    // The character count includes the document's closing paragraph mark, so the last cursor
    // position is one less. The cursor being there means the view follows new lines.
    QCOMPARE(text->textCursor().position(), text->document()->characterCount() - 1);
    form3->clear();
    QCOMPARE(form3->text(), QString());
    form3->appendLine(QStringLiteral("0/0/0/0 <- x"));
    // After clear() the first line starts the text again, with no blank line left in front of it.
    QCOMPARE(form3->text(), QStringLiteral("0/0/0/0 <- x\r\n"));
}

void TestMainWindow::checksumWindowPaintsBatchesTogether()
{
    // A folder of small files sends hundreds of batches a second: the box is not painted
    // for each, and the last one is painted all the same.
    ChecksumWindow *form3 = m_window->checksumWindow(true);
    form3->show();
    QVERIFY(QTest::qWaitForWindowExposed(form3));
    QWidget *box = form3->resultText()->viewport();
    struct PaintCounter : QObject
    {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            // The comparison adds 0 or 1, and returning false lets the event go on so the box
            // still paints normally.
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    box->installEventFilter(&counter);
    QElapsedTimer burst;
    burst.start();
    constexpr int Batches = 200;
    for (int i = 0; i < Batches; ++i) {
        form3->appendLine(QStringLiteral("%1 <- line").arg(i));
        // Gives a pending repaint the chance to happen after each line; without it the loop would
        // block painting and the count would prove nothing.
        QCoreApplication::processEvents();
    }
    // One paint for each full 40 ms of the burst, plus two to spare. A burst of 100 ms allows 100
    // / 40 + 2 = 4 paints for the 200 lines. Tying the limit to elapsed time keeps it fair on a
    // slow machine.
    const int allowed = int(burst.elapsed() / 40) + 2;
    QVERIFY2(counter.paints <= allowed, qPrintable(QStringLiteral("%1 paints for %2 batches in %3 ms")
                                                       .arg(counter.paints)
                                                       .arg(Batches)
                                                       .arg(burst.elapsed())));
    const int during = counter.paints;
    // Waits for a paint after the burst, which shows that lines held back at the end do reach the
    // screen.
    QTRY_VERIFY(counter.paints > during);
    // Updates must not stay switched off once the batch has been painted.
    QVERIFY(form3->resultText()->updatesEnabled());
    QVERIFY(form3->text().endsWith(QStringLiteral("199 <- line\r\n")));
    // The counter is a local, while the checksum window lives on until cleanup().
    box->removeEventFilter(&counter);
    form3->hide();
}

void TestMainWindow::checksumWindowSitsBesideMainWindow()
{
    m_window->move(40, 30);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    ChecksumWindow *form3 = m_window->checksumWindow(true);
    form3->showBeside(m_window);
    QVERIFY(QTest::qWaitForWindowExposed(form3));
    const QRect main = m_window->frameGeometry();
    // Uses left() + width() because QRect::right() is one pixel less: a frame at 40 that is 560
    // wide ends at 599, and its neighbour starts at 600. Frame geometry is used so that the window
    // borders count too.
    QCOMPARE(form3->frameGeometry().topLeft(), QPoint(main.left() + main.width(), main.top()));
    // The main window has to stay usable while the checksum window is open.
    QVERIFY(!form3->isModal());
    QVERIFY(m_window->isEnabled());
}

void TestMainWindow::closeHandlerDecides()
{
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    bool allow = false;
    int asked = 0;
    // The handler refers to locals of this function, so the window must not be closed after it
    // returns. Deleting the window in cleanup() sends no close event.
    m_window->setCloseHandler([&] {
        ++asked;
        return allow;
    });
    QVERIFY(!m_window->close());
    QVERIFY(m_window->isVisible());
    allow = true;
    // Closing must only hide the window, not delete it: the calls below still use it, and
    // cleanup() deletes it.
    QVERIFY(m_window->close());
    // One question for each close(), the refused one and the allowed one.
    QCOMPARE(asked, 2);
    // With no query set, the window must report that no job is running.
    QVERIFY(!m_window->jobRunning());
    m_window->setJobRunningQuery([] { return true; });
    QVERIFY(m_window->jobRunning());
    // The job state is the runner's: an enabled Pause button alone says nothing.
    m_window->setJobRunningQuery([] { return false; });
    m_window->pauseButton()->setEnabled(true);
    QVERIFY(!m_window->jobRunning());
}

// Supplies main() with a QApplication, which widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
