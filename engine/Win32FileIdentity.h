// SPDX-License-Identifier: GPL-3.0-or-later
// Windows only: the identity of a file already open.
#pragma once

#include "FileIdentity.h"

namespace obscurion {

/// What fileIdentity() gives for a path, for the file an open handle (a HANDLE) names.
std::optional<FileIdentity> fileIdentityOfHandle(void *handle);

} // namespace obscurion
