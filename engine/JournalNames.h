// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace obscurion {

/// An in-place run keeps a journal beside its file, named ".NAME.obscurion-journal", so that
/// a run cut off by a kill, a crash or a power cut can be finished or undone later. Listings
/// of a folder's files leave these out: they are no user's files.
inline constexpr char JournalSuffix[] = ".obscurion-journal";

/// Whether a file name (the last part of a path) is that of a journal.
inline bool isJournalFileName(const QString &fileName)
{
    return fileName.endsWith(QLatin1String(JournalSuffix));
}

} // namespace obscurion
