// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCursor>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QString>

namespace obscurion {

/// Number of the program's own icon (window icon, self-decryptor icon).
constexpr int AppIconNumber = 1;

/// Registers the compiled-in resources. Safe to call more than once; every function
/// below calls it itself.
void initResources();

/// Every icon number the program carries: 1 and 10, 11, 20, ... 90.
QList<int> programIconNumbers();

/// Resource folder of an icon's renderings (":/icons/10", ":/icons/app" for 1), one PNG
/// per pixel size; empty for an unknown number.
QString programIconPath(int number);

/// The icon with every rendering; a null icon for an unknown number.
QIcon programIcon(int number);

/// One icon for a picture toggle: `offNumber` when unchecked (QIcon::Off), `onNumber`
/// when checked (QIcon::On).
QIcon programToggleIcon(int offNumber, int onNumber);

/// The icon rendered at `logicalSize` for a screen of `devicePixelRatio`; null for an
/// unknown number.
QPixmap programPixmap(int number, QSize logicalSize, qreal devicePixelRatio = 1.0);

/// Logical size of both mouse pointers, and their hot spots in that size.
constexpr QSize CursorSize(32, 32);
constexpr QPoint ButtonCursorHotSpot(2, 2);  // tip of the arrow
constexpr QPoint ToggleCursorHotSpot(12, 2); // tip of the pointing finger

/// Mouse pointer of the picture buttons: an arrow carrying a padlock.
QCursor buttonCursor();
/// Mouse pointer of the picture toggles: a pointing hand (icon 80).
QCursor toggleCursor();

} // namespace obscurion
