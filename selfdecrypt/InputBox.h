// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <windows.h>

/* A modal box with a prompt, one line of text and OK and Cancel. `text` holds the default
 * text on entry and the answer on return; Cancel leaves it empty. Returns FALSE only when
 * the box could not be shown (GetLastError tells why). */
BOOL showInputBox(const WCHAR *title, const WCHAR *prompt, WCHAR *text, int capacity);
