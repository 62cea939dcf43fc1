// SPDX-License-Identifier: GPL-3.0-or-later
#include "NativeName.h"

namespace obscurion {

namespace {

// Converts file names between raw bytes and QString. Decoding copies ASCII, asks for a strictly
// valid UTF-8 sequence at any other byte, and escapes a byte that starts none. Encoding undoes
// this, and the round trip holds only while the decoder accepts exactly the sequences the encoder
// writes.
bool isContinuation(uint8_t b)
{
    return (b & 0xC0) == 0x80;
}

/// The length of the valid UTF-8 sequence at `at` and its code point, or 0 when the byte
/// there starts none. Overlong forms, surrogates and code points above U+10FFFF are invalid.
int validSequence(const uint8_t *s, qsizetype left, char32_t &codePoint)
{
    const uint8_t b = s[0];
    int length = 0;
    // These bounds apply to the second byte alone. They are narrowed below for the lead bytes
    // where overlong forms, surrogates or too large values could arise: E0 80 80 fails because E0
    // needs at least A0 next.
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        codePoint = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        codePoint = b & 0x0F;
        if (b == 0xE0)
            low = 0xA0;
        else if (b == 0xED)
            high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        codePoint = b & 0x07;
        if (b == 0xF0)
            low = 0x90;
        else if (b == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // The length is tested first, so a sequence cut off at the end of the name is never read past
    // it.
    if (left < length || s[1] < low || s[1] > high)
        return 0;
    for (int i = 1; i < length; ++i) {
        if (!isContinuation(s[i]))
            return 0;
        // Each byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro sign.
        codePoint = (codePoint << 6) | (s[i] & 0x3F);
    }
    return length;
}

void appendUtf8(QByteArray &out, char32_t c)
{
    if (c < 0x80) {
        out.append(char(c));
    } else if (c < 0x800) {
        out.append(char(0xC0 | (c >> 6)));
        out.append(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.append(char(0xE0 | (c >> 12)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    } else {
        out.append(char(0xF0 | (c >> 18)));
        out.append(char(0x80 | ((c >> 12) & 0x3F)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    }
}

} // namespace

QString decodeNativeName(const QByteArray &bytes)
{
    const auto *s = reinterpret_cast<const uint8_t *>(bytes.constData());
    const qsizetype n = bytes.size();
    QString name;
    name.reserve(n);
    for (qsizetype i = 0; i < n;) {
        if (s[i] < 0x80) {
            name.append(QChar(char16_t(s[i])));
            ++i;
            continue;
        }
        char32_t codePoint = 0;
        const int length = validSequence(s + i, n - i, codePoint);
        if (length == 0) {
            // Byte 0xFF becomes U+DCFF. Only this byte is consumed, so a valid sequence right
            // after it is still found.
            name.append(QChar(char16_t(0xDC00 + s[i])));
            ++i;
            continue;
        }
        const char32_t one[] = {codePoint};
        name.append(QString::fromUcs4(one, 1));
        i += length;
    }
    return name;
}

QByteArray encodeNativeName(const QString &name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = name.at(i).unicode();
        // Pairs must be tested before escapes: U+1F480 is D83D DC80, and its second half alone
        // would pass for an escaped byte.
        if (QChar::isHighSurrogate(c) && i + 1 < n && name.at(i + 1).isLowSurrogate()) {
            appendUtf8(bytes, QChar::surrogateToUcs4(c, name.at(i + 1).unicode()));
            ++i;
        } else if (isEscapedByte(c)) {
            bytes.append(char(c - 0xDC00));
        } else if (QChar::isSurrogate(c)) {
            appendUtf8(bytes, 0xFFFD);
        } else {
            appendUtf8(bytes, c);
        }
    }
    return bytes;
}

} // namespace obscurion
