// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

namespace obscurion::cli {

namespace ExitStatus {
constexpr int Done = 0;
constexpr int SomeFailed = 1;
constexpr int Usage = 2;
/// A stop by signal n ends with 128 + n, as a shell reports a process the signal ended.
constexpr int SignalBase = 128;
} // namespace ExitStatus

/// Runs the command line (without the program's name) and returns the exit status.
int runCommandLine(const QStringList &arguments);

} // namespace obscurion::cli
