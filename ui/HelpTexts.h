// SPDX-License-Identifier: GPL-3.0-or-later
// The fixed texts of the Help menu, the About boxes and the tips of the day.
#pragma once

#include "ObscurionVersion.h"

#include <QList>
#include <QString>

namespace obscurion {

class Prompter;

struct HelpItem
{
    QString objectName; // the menu item's name
    QString caption;    // the menu item's text
    QString title;      // the box's title
    QString text;
};

/// The fourteen items of the Help menu, in menu order.
const QList<HelpItem> &helpItems();

/// Shows a Help item's box (information icon, OK).
void showHelp(Prompter &prompter, const HelpItem &item);

/// The first About box's text: the name and the version.
QString aboutText();
/// The second About box's text: the pointer to the web page at `webAddress`.
QString aboutWebText(const QString &webAddress);
/// Shows the two About boxes one after the other; without a known web page, the first
/// alone (a made-up address would send the user to someone else's page).
void showAbout(Prompter &prompter,
               const QString &webAddress = QString::fromLatin1(Version::WebAddress));

constexpr int TipCount = 12;
/// The tip of the day with that index, 0 to 11; empty for any other index.
QString tipText(int index);

} // namespace obscurion
