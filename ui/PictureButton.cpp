// SPDX-License-Identifier: GPL-3.0-or-later
#include "PictureButton.h"

#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionButton>

#if __has_include(<Icons.h>)
#include <Icons.h>
#define OBSCURION_HAS_ICONS 1
#endif

namespace obscurion {

#ifndef OBSCURION_HAS_ICONS
// Stand-in until the program is built with its resources: a numbered tile.
static QIcon numberedTile(int number)
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor::fromHsv((number * 37) % 360, 120, 220));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(pixmap.rect().adjusted(4, 4, -4, -4), 10, 10);
    painter.setPen(Qt::black);
    QFont font = painter.font();
    font.setPixelSize(26);
    painter.setFont(font);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QString::number(number));
    return QIcon(pixmap);
}
#endif

QIcon pictureIcon(int number)
{
#ifdef OBSCURION_HAS_ICONS
    return programIcon(number);
#else
    return numberedTile(number);
#endif
}

QCursor pictureButtonCursor()
{
#ifdef OBSCURION_HAS_ICONS
    return buttonCursor();
#else
    return QCursor(Qt::PointingHandCursor);
#endif
}

QCursor pictureToggleCursor()
{
#ifdef OBSCURION_HAS_ICONS
    return toggleCursor();
#else
    return QCursor(Qt::PointingHandCursor);
#endif
}

PictureButton::PictureButton(QWidget *parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PictureButton::setPictures(const QIcon &picture, const QIcon &downPicture)
{
    m_picture = picture;
    m_downPicture = downPicture;
    update();
}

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
