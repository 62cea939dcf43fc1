// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

class QLabel;
class QWidget;

namespace obscurion {

/// Shows in one label the tooltip of the control last under the mouse. The text stays
/// when the mouse leaves; disabled controls leave it alone.
class HintLine : public QObject
{
    Q_OBJECT

public:
    explicit HintLine(QLabel *line, QObject *parent = nullptr);

    /// Reports mouse moves over `control`, and over `area` (a part of it, such as a list's
    /// viewport) when given.
    void watch(QWidget *control, QWidget *area = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *m_line;
    QHash<QObject *, QPointer<QWidget>> m_controls;
};

} // namespace obscurion
