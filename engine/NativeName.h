// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace obscurion {

/// File names on Linux are bytes, and not every byte string is UTF-8. Paths are QString in
/// the program, so a name crosses to and from the system through this lossless codec: valid
/// UTF-8 decodes as usual, and every byte 0x80..0xFF that is not part of a valid sequence
/// becomes the lone surrogate U+DC80..U+DCFF, which encodes back to that byte. Any byte
/// string survives the round trip unchanged (Qt's own codec turns such bytes into U+FFFD,
/// which names another file). Use these instead of QFile::encodeName and decodeName
/// wherever a path meets a system call.
QString decodeNativeName(const QByteArray &bytes);

/// The bytes of a name for the system calls. A lone surrogate outside U+DC80..U+DCFF (which
/// decodeNativeName never makes) is written as U+FFFD.
QByteArray encodeNativeName(const QString &name);

/// Whether the character is one of the stand-ins for an undecodable byte.
inline bool isEscapedByte(char16_t c)
{
    return c >= 0xDC80 && c <= 0xDCFF;
}

} // namespace obscurion
