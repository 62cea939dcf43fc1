// SPDX-License-Identifier: GPL-3.0-or-later
#include "HintLine.h"

#include <QEvent>
#include <QLabel>
#include <QWidget>

namespace obscurion {

// Watches the mouse events of registered widgets and copies the tooltip of the control concerned
// into one label.
HintLine::HintLine(QLabel *line, QObject *parent) : QObject(parent), m_line(line) {}

void HintLine::watch(QWidget *control, QWidget *area)
{
    for (QWidget *widget : {control, area}) {
        if (!widget)
            continue;
        // Without tracking a widget only sees moves while a mouse button is held.
        widget->setMouseTracking(true);
        widget->installEventFilter(this);
        // A move over the area counts as one over its control, whose tooltip is shown. The
        // QPointer turns null when the control is destroyed.
        m_controls.insert(widget, control);
    }
}

bool HintLine::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::Enter:
    case QEvent::HoverMove:
    case QEvent::HoverEnter: {
        const QWidget *control = m_controls.value(watched);
        if (control && control->isEnabled() && m_line->text() != control->toolTip())
            m_line->setText(control->toolTip());
        break;
    }
    default:
        break;
    }
    // The event is only observed; the widget still gets it.
    return false;
}

} // namespace obscurion
