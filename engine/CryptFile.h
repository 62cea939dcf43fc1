// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EngineContext.h"
#include "EngineError.h"

#include <QByteArray>
#include <QString>

namespace obscurion {

/// Size of the blocks the engines read and write.
constexpr int64_t EngineBlockSize = int64_t(1) << 20;

/// Encrypts or decrypts the file at `path` in place with the password's character codes;
/// the same call restores it. A stop or a failure leaves the file as it was (as far as the
/// disk allows the undo); an empty file is left alone. An empty password is refused before
/// the file is opened. A file whose length changes while it is encrypted (another program
/// writing to it) is restored like a stopped one and reported as failed.
Status CryptFile(const QString &path, const QByteArray &password, EngineContext context);

} // namespace obscurion
