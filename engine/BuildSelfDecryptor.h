// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CryptFile.h"
#include "KeystreamCopy.h"

#include <span>

namespace obscurion {

/// Size of the self-decryptor image at the front of every archive, and so the offset of
/// its payload.
constexpr int64_t PayloadOffset = 12288;

/// Passwords of archives are cut to this many characters.
constexpr qsizetype MaxArchivePasswordLength = 254;

/// The warning that a password is cut to MaxArchivePasswordLength characters.
QString longArchivePasswordText();

/// Whether `stub` can be the self-decryptor image of an archive (PayloadOffset bytes).
Status checkStubImage(std::span<const uint8_t> stub);

/// The password's codes when an archive can take them; otherwise why not. The
/// self-decryptor's password box cannot receive the control codes (0 to 31 and 127), so an
/// archive with such a password would open only through the command line's unpack; the
/// codes 128 to 255 are printable in Windows-1252 and can be typed or pasted.
Result<QByteArray> checkedArchivePassword(const QByteArray &codes);

/// The archive's name for a source file: the path with ".exe" appended.
QString archivePathFor(const QString &sourcePath);

/// Writes `path` + ".exe": the stub image followed by the source encrypted as CryptFile
/// would encrypt it. The archive appears only when complete; a stop or failure leaves any
/// earlier file of that name as it was. The source is only read.
Status BuildSelfDecryptor(const QString &path, const QByteArray &password,
                          std::span<const uint8_t> stub, EngineContext context);

/// As above; on failure `failedFile` says whether the source or the archive was at fault.
Status BuildSelfDecryptor(const QString &path, const QByteArray &password,
                          std::span<const uint8_t> stub, EngineContext context,
                          CopySide &failedFile);

} // namespace obscurion
