// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>
#include <QCursor>
#include <QIcon>

namespace obscurion {

/// The program's icon of that number (scalable, so crisp at every screen scale).
QIcon pictureIcon(int number);
/// Mouse pointer of the picture buttons and of the picture toggles.
QCursor pictureButtonCursor();
QCursor pictureToggleCursor();

/// A button that shows a picture instead of a caption, and its down picture while it is
/// pressed. Made checkable it is a picture toggle: a check box drawn as a square button
/// that shows the down picture while ticked.
class PictureButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit PictureButton(QWidget *parent = nullptr);

    void setPictures(const QIcon &picture, const QIcon &downPicture);
    QIcon picture() const { return m_picture; }
    QIcon downPicture() const { return m_downPicture; }
    /// The picture drawn now, which follows the pressed or ticked state.
    QIcon shownPicture() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool showsDown() const;

    QIcon m_picture;
    QIcon m_downPicture;
};

} // namespace obscurion
