// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace obscurion {

/// Gives the application the fonts the system draws its own dialogs and menus with, where
/// Qt's defaults are not already those. Call once after the QApplication exists and before
/// any window.
void useSystemFonts();

} // namespace obscurion
