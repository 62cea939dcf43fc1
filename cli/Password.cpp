// SPDX-License-Identifier: GPL-3.0-or-later
#include "Password.h"

#include "PasswordCodes.h"
#include "PrintableText.h"
#include "Terminal.h"

namespace obscurion::cli {

namespace {

/// Room for the longest password and its line end.
constexpr qsizetype MaxPasswordInput = MaxPasswordBytes + 2;

// Has no subject of its own, so that fromInput can put its source in front, as in "standard input:
// the password is longer than 65536 bytes".
QString tooLong()
{
    return QStringLiteral("the password is longer than %1 bytes").arg(MaxPasswordBytes);
}

/// The password read from standard input or a file; `source` names it in an error.
PasswordReading fromInput(const BoundedInput &input, const QString &source)
{
    PasswordReading reading;
    switch (input.outcome) {
    case InputOutcome::Read:
        // The line end goes before the size is checked, so it does not count against the limit. A
        // file of 65536 bytes plus CRLF is 65538 bytes, which just fits the read, and passes. One
        // of 65537 bytes without a line end fits the read too, but fails the check below.
        reading.codes = withoutLineEnd(input.bytes);
        if (reading.codes.isEmpty())
            reading.error = QStringLiteral("the password is empty");
        else if (reading.codes.size() > MaxPasswordBytes)
            reading.error = source + tooLong();
        break;
    case InputOutcome::TooLong:
        reading.error = source + tooLong();
        break;
    case InputOutcome::Interrupted:
        reading.interrupted = true;
        break;
    case InputOutcome::Failed:
        reading.error = source + input.error;
        break;
    }
    // Bytes that were read but refused are not handed on, so codes and error are never both
    // filled.
    if (!reading.error.isEmpty())
        reading.codes.clear();
    return reading;
}

} // namespace

QByteArray withoutLineEnd(QByteArray bytes)
{
    // CRLF is tested first, since it also ends in LF and would otherwise leave its CR in the
    // password. Only one line end goes: "ab\n\n" becomes "ab\n", and a lone final CR stays.
    if (bytes.endsWith("\r\n"))
        bytes.chop(2);
    else if (bytes.endsWith('\n'))
        bytes.chop(1);
    return bytes;
}

PasswordReading readPassword(const Invocation &invocation)
{
    switch (invocation.passwordSource) {
    case PasswordSource::File: {
        PasswordReading reading =
            fromInput(readFile(invocation.passwordFile, MaxPasswordInput),
                      printableName(invocation.passwordFile) + QStringLiteral(": "));
        // Set even when the reading failed, from a second look at the path after the read.
        reading.origin = fileIdentity(invocation.passwordFile);
        return reading;
    }
    case PasswordSource::StandardInput: {
        PasswordReading reading =
            fromInput(readStandardInput(MaxPasswordInput), QStringLiteral("standard input: "));
        reading.origin = standardStreamIdentity(StandardStream::Input);
        return reading;
    }
    case PasswordSource::Prompt:
        break;
    }

    PasswordReading reading;
    const HiddenLine line = readHiddenLine(QStringLiteral("Password: "));
    switch (line.outcome) {
    case PromptOutcome::Read: {
        // Typed text has to be turned into codes, which can fail, while bytes from a file or
        // standard input are taken as they are.
        Result<QByteArray> codes = typedPasswordCodes(line.text);
        if (!codes.ok())
            reading.error = codes.error().description;
        else if (codes.value().isEmpty())
            reading.error = QStringLiteral("the password is empty");
        else
            reading.codes = codes.value();
        break;
    }
    case PromptOutcome::NoTerminal:
        reading.error = QStringLiteral("no password given and standard input is not a terminal; "
                                       "use --password-file FILE or --password-stdin");
        break;
    case PromptOutcome::Interrupted:
        reading.interrupted = true;
        break;
    case PromptOutcome::Failed:
        reading.error = QStringLiteral("the password could not be read from the terminal");
        break;
    case PromptOutcome::TooLong:
        reading.error =
            QStringLiteral("the password typed reaches the terminal's limit of %1 bytes a line, "
                           "so it may have been cut; give a password this long with "
                           "--password-file FILE")
                .arg(TerminalLineLimit);
        break;
    }
    return reading;
}

} // namespace obscurion::cli
