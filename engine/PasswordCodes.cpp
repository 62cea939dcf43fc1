// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasswordCodes.h"

#include <array>
#include <optional>

namespace obscurion {

namespace {

// Codes 0x80..0x9F of Windows-1252. The unassigned 0x81, 0x8D, 0x8F, 0x90 and 0x9D keep the
// C1 control of the same value.
constexpr std::array<char16_t, 32> HighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::optional<char> codeForCharacter(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return char(c);
    for (size_t i = 0; i < HighControls.size(); ++i) {
        if (HighControls[i] == c)
            return char(0x80 + i);
    }
    return std::nullopt;
}

/// The codes of the text, with '?' for every character that has none; `missing` tells
/// whether there was one.
QByteArray codesOf(const QString &text, bool &missing)
{
    missing = false;
    QByteArray codes;
    codes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A character outside the Basic Multilingual Plane is one character, not two.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        const std::optional<char> code =
            c.isSurrogate() ? std::nullopt : codeForCharacter(c.unicode());
        missing = missing || !code;
        codes.append(code.value_or('?'));
    }
    return codes;
}

} // namespace

QByteArray passwordCodes(const QString &text)
{
    bool missing = false;
    return codesOf(text, missing);
}

Result<QByteArray> typedPasswordCodes(const QString &text)
{
    bool missing = false;
    QByteArray codes = codesOf(text, missing);
    if (!missing)
        return codes;
    codes.fill('\0');
    return EngineError{ErrorNumber::InvalidArgument,
                       QStringLiteral("The password has a character that Windows-1252 cannot "
                                      "hold. A password may use only the characters of "
                                      "Windows-1252 (Latin letters, also with accents, digits, "
                                      "punctuation and signs such as \u20AC or \u00A9).")};
}

QChar characterForCode(uint8_t code)
{
    if (code >= 0x80 && code < 0xA0)
        return QChar(HighControls[code - 0x80]);
    return QChar(char16_t(code));
}

QString textFromCodes(const QByteArray &codes)
{
    QString text;
    text.reserve(codes.size());
    for (char c : codes)
        text.append(characterForCode(uint8_t(c)));
    return text;
}

} // namespace obscurion
