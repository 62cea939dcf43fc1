// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemFonts.h"

namespace obscurion {

// The desktop's platform theme already hands Qt its interface fonts.
void useSystemFonts() {}

} // namespace obscurion
