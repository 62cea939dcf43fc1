// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QKeySequence;
class QWidget;

namespace obscurion {

/// Lets the shortcut keys of a window's menus work wherever the focus is in that window. A
/// text field claims some keys for its own editing before any shortcut sees them (on Linux
/// a line edit takes Ctrl+E to move to the end of the line, which swallowed "Exit"); for the
/// keys of an enabled menu item, the field gives way.
class MenuShortcutPrecedence : public QObject
{
    Q_OBJECT

public:
    /// Watches `window` and lives as long as it does.
    explicit MenuShortcutPrecedence(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isMenuShortcut(const QKeySequence &keys) const;

    QWidget *m_window;
};

} // namespace obscurion
