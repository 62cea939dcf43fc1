// SPDX-License-Identifier: GPL-3.0-or-later
// The few console services the command line tool needs, one source file per system.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "FileIdentity.h"

#include <optional>

namespace obscurion::cli {

enum class StandardStream { Input, Output, Error };

/// The program's arguments without its own name, as the system passed them.
QStringList commandArguments(int argc, char **argv);

bool isTerminal(StandardStream stream);

/// The width of the terminal on standard error, or 0 when unknown.
int terminalColumns();

enum class PromptOutcome { Read, NoTerminal, Interrupted, Failed, TooLong };

/// The longest line a terminal passes to a reader (Linux's line buffer less its line end);
/// a longer line arrives cut to this, so a line that reaches it may have been cut.
constexpr qsizetype TerminalLineLimit = 4095;

struct HiddenLine
{
    PromptOutcome outcome = PromptOutcome::Failed;
    /// The line as typed, without its line end.
    QString text;
};

/// Shows `prompt` on the terminal and reads one line with echo off. Standard input must be
/// a terminal. A line that reaches TerminalLineLimit bytes ends as TooLong, its text wiped.
HiddenLine readHiddenLine(const QString &prompt);

enum class InputOutcome { Read, TooLong, Interrupted, Failed };

struct BoundedInput
{
    InputOutcome outcome = InputOutcome::Failed;
    QByteArray bytes;
    /// The system's description of a failed read.
    QString error;

    /// Appends `count` bytes read. Past `limit` the bytes read so far are wiped (they may be
    /// a password), the outcome becomes TooLong and the answer is false.
    bool append(const char *data, qsizetype count, qsizetype limit)
    {
        bytes.append(data, count);
        if (bytes.size() <= limit)
            return true;
        bytes.fill('\0');
        bytes.clear();
        outcome = InputOutcome::TooLong;
        return false;
    }
};

/// Everything on standard input up to its end, as bytes, but no more than `limit`: more
/// than that ends the read as TooLong. A stop request (Ctrl+C) ends it as Interrupted, also
/// while it waits for input.
BoundedInput readStandardInput(qsizetype limit);

/// The same for a file: a regular file, a named pipe or a device (a password file given as
/// <(command) is a pipe).
BoundedInput readFile(const QString &path, qsizetype limit);

/// Which file a standard stream is (a file redirected to it, a pipe, a terminal), when the
/// system tells.
std::optional<FileIdentity> standardStreamIdentity(StandardStream stream);

/// Writes bytes as they are to a standard stream at once, unbuffered. False when the stream
/// does not take them; the system's description of why is then in `error`.
bool writeBytes(StandardStream stream, const char *data, qsizetype size, QString &error);

/// Writes text to standard output or standard error at once, unbuffered. False when the
/// stream does not take it (a closed pipe, a full disk).
bool writeText(StandardStream stream, const QString &text);

/// Opens the null device in place of a standard stream that the program was started
/// without, so that no file the program opens takes its number and receives its messages.
void guardStandardStreams();

/// From now on every request to end the process that can be refused (Ctrl+C, the requests
/// that a closing terminal, the system or another program send) only sets a flag that
/// interruptSignal() reads, so work can stop cleanly. A request that was ignored when the
/// program started stays ignored (as nohup arranges). A closed pipe and a file-size limit
/// come back as write errors instead of ending the process.
void installInterruptHandler();

/// The number of the signal that asked to stop, or 0 while none did.
int interruptSignal();

} // namespace obscurion::cli
