// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RuntimeRandom.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace obscurion {

/// Receives "PasStrength N% done..." once per password character.
using StrengthProgress = std::function<void(const QString &text)>;

/// The starting value of the running factor.
constexpr double StrengthStartingFactor = 1.0;

/// Stretches a password (character codes) into a key ten times its length. The key depends
/// on the password alone; the generator is left where the last draw brought it.
QByteArray PasStrength(const QByteArray &password, const StrengthProgress &progress = {},
                       RuntimeRandom &random = processRandom());

/// i / n * 100 rounded half to even, as the status text shows it.
int strengthPercent(qsizetype i, qsizetype n);

} // namespace obscurion
