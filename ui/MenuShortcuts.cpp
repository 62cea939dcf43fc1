// SPDX-License-Identifier: GPL-3.0-or-later
#include "MenuShortcuts.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

namespace obscurion {

MenuShortcutPrecedence::MenuShortcutPrecedence(QWidget *window) : QObject(window), m_window(window)
{
    // The key first reaches the focused widget as a shortcut override, which only an
    // application-wide filter sees before the widget does.
    QCoreApplication::instance()->installEventFilter(this);
}

bool MenuShortcutPrecedence::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ShortcutOverride)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != m_window)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (!isMenuShortcut(QKeySequence(key->keyCombination())))
        return false;
    // Not accepted: the widget does not claim the key, and the shortcut runs.
    event->ignore();
    return true;
}

bool MenuShortcutPrecedence::isMenuShortcut(const QKeySequence &keys) const
{
    const QList<QAction *> actions = m_window->findChildren<QAction *>();
    return std::any_of(actions.begin(), actions.end(), [&keys](const QAction *action) {
        return action->isEnabled() && action->shortcuts().contains(keys);
    });
}

} // namespace obscurion
