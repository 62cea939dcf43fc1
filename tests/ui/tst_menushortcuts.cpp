// SPDX-License-Identifier: GPL-3.0-or-later
// Runs on an X display of its own: there a line edit binds Ctrl+E to the end of the line.
#include "MainWindow.h"
#include "ScriptedPrompter.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

using namespace obscurion;

// Sends key presses to a real MainWindow and counts how often its menu actions are triggered,
// first with the menus open to use and then with them locked. Qt Test runs init and cleanup around
// every data row, so a row starts with a fresh window whose actions have lost their handlers. Both
// shortcut tests share one table of items and focus fields, and a last test checks that the
// password field still gets its ordinary editing keys.
class tst_MenuShortcuts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void everyShortcutWorksWhereverTheFocusIs_data();
    void everyShortcutWorksWhereverTheFocusIs();
    void lockedMenusKeepTheirKeys_data();
    void lockedMenusKeepTheirKeys();
    void fieldsKeepTheirOtherKeys();

private:
    ScriptedPrompter m_prompter;
    MainWindow *m_window = nullptr;
};

void tst_MenuShortcuts::initTestCase()
{
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        QVERIFY(QKeySequence::keyBindings(QKeySequence::MoveToEndOfLine)
                    .contains(QKeySequence(Qt::CTRL | Qt::Key_E)));
    else
        qWarning("Not on X11: no text field binds Ctrl+E here, so the test is weaker");
}

void tst_MenuShortcuts::init()
{
    // The window has no parent, so cleanup has to delete it. It is built on m_prompter, a member
    // that outlives it.
    m_window = new MainWindow(m_prompter);
    // Only whether an item is chosen matters; what it does is tested elsewhere.
    for (QAction *action : m_window->findChildren<QAction *>())
        QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
    m_window->show();
    // Without a window manager nothing activates a new window but the program itself.
    m_window->activateWindow();
    // Key focus needs an active window; without this wait the hasFocus checks in the tests could
    // time out.
    QVERIFY(QTest::qWaitForWindowActive(m_window));
}

void tst_MenuShortcuts::cleanup()
{
    delete m_window;
    m_window = nullptr;
}

void tst_MenuShortcuts::everyShortcutWorksWhereverTheFocusIs_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("focus");
    const QStringList items = {"browse",           "Exit", "ASCII", "Generator", "bytecounter",
                               "AutoTransEnabled", "Scut"};
    // Seven items times three fields give 21 rows, such as "browse in Text1". Both words are
    // object names that the tests look up with findChild.
    for (const QString &item : items) {
        for (const char *focus : {"Text1", "Text2", "List1"})
            QTest::addRow("%s in %s", qPrintable(item), focus)
                << item << QString::fromLatin1(focus);
    }
}

void tst_MenuShortcuts::everyShortcutWorksWhereverTheFocusIs()
{
    QFETCH(QString, item);
    QFETCH(QString, focus);
    auto *action = m_window->findChild<QAction *>(item);
    QVERIFY(action);
    // With exactly one combination, element 0 is the whole shortcut and a single key click can
    // trigger it.
    QCOMPARE(action->shortcut().count(), 1);
    auto *field = m_window->findChild<QWidget *>(focus);
    QVERIFY(field);
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());

    QSignalSpy chosen(action, &QAction::triggered);
    const QKeyCombination keys = action->shortcut()[0];
    // The key goes to the field and not to the window, so a field that took it for its own editing
    // would leave the count at 0.
    QTest::keyClick(field, keys.key(), keys.keyboardModifiers());
    QCOMPARE(chosen.count(), 1);
}

void tst_MenuShortcuts::lockedMenusKeepTheirKeys_data()
{
    everyShortcutWorksWhereverTheFocusIs_data();
}

// A job disables the File and Tools menus; their items stay out of reach from the keyboard too.
void tst_MenuShortcuts::lockedMenusKeepTheirKeys()
{
    QFETCH(QString, item);
    QFETCH(QString, focus);
    auto *field = m_window->findChild<QWidget *>(focus);
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    // Only the menus' own actions are disabled here; the item's action is not touched directly.
    m_window->fileMenu()->menuAction()->setEnabled(false);
    m_window->toolsMenu()->menuAction()->setEnabled(false);
    // As during a job, the focus may also be nowhere but the window.
    if (focus == QLatin1String("List1"))
        field->setEnabled(false);

    auto *action = m_window->findChild<QAction *>(item);
    QSignalSpy chosen(action, &QAction::triggered);
    const QKeyCombination keys = action->shortcut()[0];
    // A disabled list cannot keep the focus, so there may be no focus widget at all; the window
    // then receives the key.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_window,
                    keys.key(), keys.keyboardModifiers());
    QCOMPARE(chosen.count(), 0);

    // The spy is not cleared, so the count going from 0 to 1 shows that the locked press had no
    // late effect and the unlocked one worked once.
    m_window->toolsMenu()->menuAction()->setEnabled(true);
    m_window->fileMenu()->menuAction()->setEnabled(true);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_window,
                    keys.key(), keys.keyboardModifiers());
    QCOMPARE(chosen.count(), 1);
}

void tst_MenuShortcuts::fieldsKeepTheirOtherKeys()
{
    QLineEdit *field = m_window->passwordField();
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    field->setCursorPosition(0);
    QTest::keyClick(field, Qt::Key_End);
    QCOMPARE(field->cursorPosition(), field->text().size());
    // With everything selected, the typed letter replaces whatever the field held, so the text
    // must be exactly "e".
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier); // select all
    QTest::keyClicks(field, QStringLiteral("e"));
    QCOMPARE(field->text(), QStringLiteral("e"));
}

QTEST_MAIN(tst_MenuShortcuts)
#include "tst_menushortcuts.moc"
