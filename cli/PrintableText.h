// SPDX-License-Identifier: GPL-3.0-or-later
// How names appear in what the tool prints.
#pragma once

#include <QString>

namespace obscurion::cli {

/// A file name as an error line or the progress bar shows it: every byte that is not UTF-8
/// as \xHH (the byte), C0 controls and DEL as \xHH, C1 controls and lone surrogates as
/// \uHHHH; everything else as it is. Nothing in a name can then move the cursor, end the
/// line or garble the terminal.
QString printableName(const QString &name);

/// The line the checksum command prints for a file. A name with a line break is escaped as
/// the coreutils checksum tools do, so that every file stays on one line: the line begins
/// with a backslash, and in the name "\\" stands for a backslash, "\n" for a line feed and
/// "\r" for a carriage return. Other names are written as they are.
QString checksumLine(const QString &checksum, const QString &name);

} // namespace obscurion::cli
