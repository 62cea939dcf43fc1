// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EngineError.h"
#include "FileAccess.h"
#include "Progress.h"

#include <QByteArray>
#include <QString>

namespace obscurion {

/// What an engine call works with besides its arguments.
struct EngineContext
{
    ProgressObserver &progress;
    const Clock &clock = Clock::system();
    FileSystem &files = FileSystem::native();
};

/// Size of the blocks the engines read and write.
constexpr int64_t EngineBlockSize = int64_t(1) << 20;

/// Encrypts or decrypts the file at `path` in place with the password's character codes;
/// the same call restores it. A stop or a failure leaves the file as it was (as far as the
/// disk allows the undo); an empty file is left alone.
Status CryptFile(const QString &path, const QByteArray &password, EngineContext context);

} // namespace obscurion
