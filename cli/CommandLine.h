// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace obscurion::cli {

enum class Command { None, Encrypt, SelfDecryptor, Unpack, Checksum, Shred, Recover };

enum class PasswordSource { Prompt, File, StandardInput };

/// What the user asked for on the command line.
struct Invocation
{
    Command command = Command::None;
    bool help = false;
    bool version = false;
    bool progress = false;
    bool confirmed = false;
    /// -r: a folder stands for the regular files inside it.
    bool recursive = false;
    bool refuseUnsafe = false; // shred: skip a file whose old data the overwrite cannot reach
    bool undo = false;         // recover: put the files back as they were
    bool listRuns = false;     // recover: list the interrupted runs
    PasswordSource passwordSource = PasswordSource::Prompt;
    QString passwordFile;
    QString output;
    QStringList files;
};

struct ParsedCommandLine
{
    Invocation invocation;
    /// Set when the command line is wrong; says what is wrong in one line.
    QString error;
};

ParsedCommandLine parseCommandLine(const QStringList &arguments);

QString usageText();
QString versionText();

} // namespace obscurion::cli
