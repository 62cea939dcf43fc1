// SPDX-License-Identifier: GPL-3.0-or-later
/* Holds a file open the way an editor or a viewer does (others may read it, no one may
 * write or delete it) until its standard input ends; says "held" once the file is open.
 * Usage: hold_open.exe FILE */
#include <windows.h>

#include <stdio.h>

int wmain(int argc, wchar_t **argv)
{
    if (argc != 2)
        return 2;
    HANDLE h = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        printf("failed %lu\n", GetLastError());
        return 1;
    }
    printf("held\n");
    fflush(stdout);
    char c;
    DWORD n;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &n, NULL) && n > 0) {
    }
    CloseHandle(h);
    return 0;
}
