// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Platform.h"

namespace obscurion {

class Prompter;

/// The version the program was compiled as.
VersionRecord compiledVersion();

/// Compares the compiled version with the version record the build wrote into the
/// executable. A missing or different record means the executable has been altered or
/// mixed up with another build: a warning is shown and false is returned, and the program
/// ends.
bool checkVersionInformation(Platform &platform, Prompter &prompter);

} // namespace obscurion
