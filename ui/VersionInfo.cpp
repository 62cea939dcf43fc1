// SPDX-License-Identifier: GPL-3.0-or-later
#include "VersionInfo.h"

#include "HelpTexts.h"
#include "Prompt.h"

namespace obscurion {

// Compares the version record obtained from the platform with the constants compiled into the
// program, and warns the user when they do not agree.
VersionRecord compiledVersion()
{
    return {Version::Major, Version::Minor, Version::Revision, Version::Build,
            QString::fromLatin1(Version::Text)};
}

bool checkVersionInformation(Platform &platform, Prompter &prompter)
{
    const auto record = platform.versionRecord();
    // A record that is missing fails the check just like one that differs.
    if (record && *record == compiledVersion())
        return true;
    prompter.message(QStringLiteral("Obscurion"),
                     QStringLiteral("The version information of this program is damaged or "
                                    "does not match the program. Obscurion will now end."),
                     PromptIcon::Warning);
    // Nothing here ends the program; the caller has to act on false.
    return false;
}

} // namespace obscurion
