// SPDX-License-Identifier: GPL-3.0-or-later
#include "Password.h"

#include "FileAccess.h"
#include "PasswordCodes.h"
#include "PrintableText.h"
#include "Terminal.h"

#include <vector>

namespace obscurion::cli {

namespace {

Result<QByteArray> readWholeFile(const QString &path)
{
    Result<std::unique_ptr<RandomAccessFile>> opened =
        FileSystem::native().open(path, OpenMode::Read);
    if (!opened.ok())
        return opened.error();
    QByteArray all;
    std::vector<uint8_t> chunk(65536);
    for (;;) {
        Result<int64_t> got = opened.value()->readAt(all.size(), chunk);
        if (!got.ok())
            return got.error();
        if (got.value() == 0)
            break;
        all.append(reinterpret_cast<const char *>(chunk.data()), qsizetype(got.value()));
    }
    return all;
}

PasswordReading fromBytes(const QByteArray &bytes)
{
    PasswordReading reading;
    reading.codes = withoutLineEnd(bytes);
    if (reading.codes.isEmpty())
        reading.error = QStringLiteral("the password is empty");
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
        Result<QByteArray> bytes = readWholeFile(invocation.passwordFile);
        if (!bytes.ok()) {
            PasswordReading reading;
            reading.error = printableName(invocation.passwordFile) + QStringLiteral(": ") +
                            bytes.error().description;
            return reading;
        }
        return fromBytes(bytes.value());
    }
    case PasswordSource::StandardInput:
        return fromBytes(readAllStandardInput());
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
