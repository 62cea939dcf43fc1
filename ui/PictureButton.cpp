// SPDX-License-Identifier: GPL-3.0-or-later
#include "PictureButton.h"

#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionButton>

#include "Icons.h"

namespace obscurion {

// Draws a picture button over the style's own push button bevel and supplies the icons and
// pointers that go with it. setPictures only stores two icons and asks for a repaint; the paint
// then chooses the bevel and the picture from the button's current state. One class serves as push
// button and as toggle, with isCheckable() deciding which state picks the picture.
QIcon pictureIcon(int number)
{
    return programIcon(number);
}

QCursor pictureButtonCursor()
{
    return buttonCursor();
}

QCursor pictureToggleCursor()
{
    return toggleCursor();
}

PictureButton::PictureButton(QWidget *parent) : QAbstractButton(parent)
{
    // Both Tab and a click give the focus, which paintEvent marks with the style's focus frame.
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PictureButton::setPictures(const QIcon &picture, const QIcon &downPicture)
{
    m_picture = picture;
    m_downPicture = downPicture;
    update();
}

// A toggle follows its tick alone, so an unticked one keeps its normal picture while the mouse
// holds it down, although paintEvent already draws the bevel sunken.
bool PictureButton::showsDown() const
{
    return isCheckable() ? isChecked() : isDown();
}

QIcon PictureButton::shownPicture() const
{
    return showsDown() ? m_downPicture : m_picture;
}

QSize PictureButton::sizeHint() const
{
    return QSize(40, 40);
}

QSize PictureButton::minimumSizeHint() const
{
    return QSize(16, 16);
}

void PictureButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOptionButton option;
    option.initFrom(this);
    option.features = QStyleOptionButton::None;
    const bool sunk = isDown() || (isCheckable() && isChecked());
    option.state |= sunk ? QStyle::State_Sunken : QStyle::State_Raised;
    if (isCheckable())
        option.state |= isChecked() ? QStyle::State_On : QStyle::State_Off;
    style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);

    const int margin = style()->pixelMetric(QStyle::PM_ButtonMargin, &option, this) / 2 + 2;
    QRect area = rect().adjusted(margin, margin, -margin, -margin);
    if (sunk)
        area.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                       style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
    // The largest centred square that fits: an area 30 wide and 20 high gives a side of 20, moved
    // 5 to the right.
    const int side = qMin(area.width(), area.height());
    const QRect square(area.x() + (area.width() - side) / 2, area.y() + (area.height() - side) / 2,
                       side, side);
    shownPicture().paint(&painter, square, Qt::AlignCenter,
                         isEnabled() ? QIcon::Normal : QIcon::Disabled);

    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

} // namespace obscurion
