// SPDX-License-Identifier: GPL-3.0-or-later
// The few console services the command line tool needs, one source file per system.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace obscurion::cli {

enum class StandardStream { Input, Output, Error };

/// The program's arguments without its own name, as the system passed them.
QStringList commandArguments(int argc, char **argv);

bool isTerminal(StandardStream stream);

/// The width of the terminal on standard error, or 0 when unknown.
int terminalColumns();

enum class PromptOutcome { Read, NoTerminal, Interrupted, Failed };

struct HiddenLine
{
    PromptOutcome outcome = PromptOutcome::Failed;
    /// The line as typed, without its line end.
    QString text;
};

/// Shows `prompt` on the terminal and reads one line with echo off. Standard input must be
/// a terminal.
HiddenLine readHiddenLine(const QString &prompt);

/// Everything on standard input up to its end, as bytes.
QByteArray readAllStandardInput();

/// Writes text to standard output or standard error at once, unbuffered.
void writeText(StandardStream stream, const QString &text);

/// From now on Ctrl+C (and the requests to end that a closing terminal or the system send)
/// only set a flag that interruptSignal() reads, so work can stop cleanly.
void installInterruptHandler();

/// The number of the signal that asked to stop, or 0 while none did.
int interruptSignal();

} // namespace obscurion::cli
