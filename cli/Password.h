// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CommandLine.h"

#include "FileIdentity.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace obscurion::cli {

/// The longest password taken from a file or standard input, line end not counted: far
/// beyond any real one, and a bound on what a wrong file or an endless stream costs.
constexpr qsizetype MaxPasswordBytes = 65536;

struct PasswordReading
{
    /// The password's character codes; empty when it could not be had.
    QByteArray codes;
    /// Why it could not be had, in one line ("PATH: DESCRIPTION" or a sentence).
    QString error;
    bool interrupted = false;
    /// The file the password was read from (the password file, or the file behind standard
    /// input), so that no command works on it: encrypted, it would lock its own key away.
    std::optional<FileIdentity> origin;
};

/// Drops one trailing LF or CRLF.
QByteArray withoutLineEnd(QByteArray bytes);

/// Gets the password the way the invocation asks: from a file, from standard input, or
/// typed at a prompt without echo.
PasswordReading readPassword(const Invocation &invocation);

} // namespace obscurion::cli
