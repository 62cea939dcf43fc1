// SPDX-License-Identifier: GPL-3.0-or-later
// The signals that end a process, for the command line tool and the window alike.
#pragma once

#include <vector>

namespace obscurion {

/// The signals whose default action ends the process and that a program may catch, less
/// those that were ignored when the process started (as nohup arranges; they stay ignored).
/// The faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP) are not among them:
/// they say the process itself cannot go on. SIGPIPE and SIGXFSZ are not either: see
/// ignoreWriteSignals().
std::vector<int> endSignalsToCatch();

/// A closed pipe or socket (SIGPIPE) and a file-size limit (SIGXFSZ) come back as write
/// errors from then on instead of ending the process.
void ignoreWriteSignals();

} // namespace obscurion
