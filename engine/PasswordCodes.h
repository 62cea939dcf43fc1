// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace obscurion {

/// Turns typed text into the 8-bit character codes the cipher works on: Windows-1252, with
/// its five unassigned codes standing for the C1 controls of the same value, so every code
/// 0..255 has exactly one character. Any other character becomes '?'.
QByteArray passwordCodes(const QString &text);

/// The character of one code (the inverse of passwordCodes for a single character).
QChar characterForCode(uint8_t code);

/// The text whose codes are the given bytes.
QString textFromCodes(const QByteArray &codes);

} // namespace obscurion
