// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CryptFile.h"
#include "KeystreamCopy.h"

#include <span>

namespace obscurion {

/// Decrypts the payload of a self-decrypting archive into `output` without running the
/// archive, as its self-decryptor would. The archive is recognised by the marker in its
/// self-decryptor (ArchiveMarker.h), whichever build made it; `stub` is this program's own
/// image. The output appears only when complete; a stop or failure leaves any earlier file
/// of that name as it was. The archive is only read.
Status UnpackArchive(const QString &archive, const QString &output, const QByteArray &password,
                     std::span<const uint8_t> stub, EngineContext context);

/// Which of the two files a failure concerns.
enum class UnpackSide { Archive, Output };

/// As above; on failure `failedSide` says whether the archive or the output was at fault.
/// An output that exists and is no regular file (a device, a named pipe, a folder, a file
/// of the kernel's own) or is a symbolic link is refused and left alone.
Status UnpackArchive(const QString &archive, const QString &output, const QByteArray &password,
                     std::span<const uint8_t> stub, EngineContext context, UnpackSide &failedSide);

/// As above, but the plain bytes go to `sink` as they are decrypted (a stream such as
/// standard output). What a stream took cannot be taken back: after a failure or a stop
/// midway, the bytes before it have been written.
Status UnpackArchive(const QString &archive, const ByteSink &sink, const QByteArray &password,
                     std::span<const uint8_t> stub, EngineContext context, UnpackSide &failedSide);

} // namespace obscurion
