// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EngineError.h"

#include <QByteArray>
#include <QString>

namespace obscurion {

/// Turns typed text into the 8-bit character codes the cipher works on: Windows-1252, with
/// its five unassigned codes standing for the C1 controls of the same value, so every code
/// 0..255 has exactly one character. Any other character becomes '?'.
QByteArray passwordCodes(const QString &text);

/// The codes of a password given as text (typed, pasted), or its refusal when a character
/// has no code: turned into '?', such a password would lock a file with another password
/// than the one the user believes. The refusal names the rule, not the character, as no
/// error text shows a part of a password. An empty text gives empty codes.
Result<QByteArray> typedPasswordCodes(const QString &text);

/// The character of one code (the inverse of passwordCodes for a single character).
QChar characterForCode(uint8_t code);

/// The text whose codes are the given bytes.
QString textFromCodes(const QByteArray &codes);

} // namespace obscurion
