// SPDX-License-Identifier: GPL-3.0-or-later
#include "Password.h"

#include "FileAccess.h"
#include "PasswordCodes.h"
#include "PrintableText.h"
#include "Terminal.h"

namespace obscurion::cli {

namespace {

/// Room for the longest password and its line end.
constexpr qsizetype MaxPasswordInput = MaxPasswordBytes + 2;

QString tooLong()
{
    return QStringLiteral("the password is longer than %1 bytes").arg(MaxPasswordBytes);
}

/// The whole file, or its failure; nothing is read of a file longer than a password can be.
Result<QByteArray> readPasswordFile(const QString &path)
{
    Result<std::unique_ptr<RandomAccessFile>> opened =
        FileSystem::native().open(path, OpenMode::Read);
    if (!opened.ok())
        return opened.error();
    Result<int64_t> size = opened.value()->size();
    if (!size.ok())
        return size.error();
    if (size.value() > MaxPasswordInput)
        return EngineError{ErrorNumber::InvalidArgument, tooLong()};
    QByteArray all(qsizetype(size.value()), Qt::Uninitialized);
    Result<int64_t> got =
        opened.value()->readAt(0, {reinterpret_cast<uint8_t *>(all.data()), size_t(all.size())});
    if (!got.ok())
        return got.error();
    all.truncate(qsizetype(got.value()));
    return all;
}

PasswordReading fromBytes(const QByteArray &bytes)
{
    PasswordReading reading;
    reading.codes = withoutLineEnd(bytes);
    if (reading.codes.isEmpty())
        reading.error = QStringLiteral("the password is empty");
    else if (reading.codes.size() > MaxPasswordBytes)
        reading.error = tooLong();
    if (!reading.error.isEmpty())
        reading.codes.clear();
    return reading;
}

PasswordReading fromStandardInput()
{
    const BoundedInput input = readStandardInput(MaxPasswordInput);
    PasswordReading reading;
    switch (input.outcome) {
    case InputOutcome::Read:
        return fromBytes(input.bytes);
    case InputOutcome::TooLong:
        reading.error = tooLong();
        break;
    case InputOutcome::Interrupted:
        reading.interrupted = true;
        break;
    case InputOutcome::Failed:
        reading.error = QStringLiteral("standard input: ") + input.error;
        break;
    }
    return reading;
}

} // namespace

QByteArray withoutLineEnd(QByteArray bytes)
{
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
        Result<QByteArray> bytes = readPasswordFile(invocation.passwordFile);
        if (!bytes.ok()) {
            PasswordReading reading;
            reading.error = printableName(invocation.passwordFile) + QStringLiteral(": ") +
                            bytes.error().description;
            return reading;
        }
        return fromBytes(bytes.value());
    }
    case PasswordSource::StandardInput:
        return fromStandardInput();
    case PasswordSource::Prompt:
        break;
    }

    PasswordReading reading;
    const HiddenLine line = readHiddenLine(QStringLiteral("Password: "));
    switch (line.outcome) {
    case PromptOutcome::Read: {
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
    }
    return reading;
}

} // namespace obscurion::cli
