// SPDX-License-Identifier: GPL-3.0-or-later
#include "PrintableText.h"

#include "NativeName.h"

namespace obscurion::cli {

namespace {

QString hex(uint32_t value, int digits)
{
    // The width is a minimum filled with zeros, so 0x0A in two digits is "0a".
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0'));
}

} // namespace

QString printableName(const QString &name)
{
    QString shown;
    shown.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        // Whole pairs are taken first, both halves at once, so that a valid character is not shown
        // as two lone surrogates.
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            shown.append(name.at(i));
            shown.append(name.at(++i));
        } else if (isEscapedByte(c)) {
            shown.append(QStringLiteral("\\x") + hex(c - 0xDC00, 2));
        } else if (c < 0x20 || c == 0x7F) {
            shown.append(QStringLiteral("\\x") + hex(c, 2));
        } else if ((c >= 0x80 && c < 0xA0) || QChar::isSurrogate(c)) {
            shown.append(QStringLiteral("\\u") + hex(c, 4));
        } else {
            shown.append(QChar(c));
        }
    }
    return shown;
}

QString checksumLine(const QString &checksum, const QString &name)
{
    if (!name.contains(QLatin1Char('\n')) && !name.contains(QLatin1Char('\r')))
        return checksum + QStringLiteral(" <- ") + name + QLatin1Char('\n');
    QString escaped = name;
    // Backslashes are doubled first; done last, this would also double those that the line break
    // escapes add.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('\n'), QStringLiteral("\\n"))
        .replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    return QLatin1Char('\\') + checksum + QStringLiteral(" <- ") + escaped + QLatin1Char('\n');
}

} // namespace obscurion::cli
