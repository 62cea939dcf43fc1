// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFileInfo>
#include <QString>

#include <cstdint>

namespace obscurion {

/// Answers whether a path names an existing file (a folder does not count).
struct FileExistence
{
    bool fileExists(const QString &path) const
    {
        const QFileInfo info(path);
        return info.exists() && info.isFile();
    }
};

/// The values the main window keeps from start-up to exit besides its controls. The
/// process's priority is reached through the Platform interface, so no handles are kept.
struct MainWindowState
{
    FileExistence fileSystem;
    int32_t beepFrequency = 0; // Hz
    int32_t beepDuration = 0;  // milliseconds
    int16_t curTrans = 0;      // percent last applied to the windows
    int16_t idleTrans = 0;     // percent while no job runs
    int16_t workTrans = 0;     // percent while a job runs
};

} // namespace obscurion
