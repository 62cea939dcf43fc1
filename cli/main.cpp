// SPDX-License-Identifier: GPL-3.0-or-later
#include "Commands.h"
#include "Terminal.h"

int main(int argc, char **argv)
{
    // First of all, so that no Ctrl+C can end the process in the middle of a file and no
    // message can land in a file the tool works on.
    obscurion::cli::guardStandardStreams();
    obscurion::cli::installInterruptHandler();
    return obscurion::cli::runCommandLine(obscurion::cli::commandArguments(argc, argv));
}
