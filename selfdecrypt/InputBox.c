// SPDX-License-Identifier: GPL-3.0-or-later
#include "InputBox.h"

/* The module's own base address, provided by the linker. */
extern IMAGE_DOS_HEADER __ImageBase;

enum { PromptId = 100, EditId = 101 };
enum { ButtonClass = 0x0080, EditClass = 0x0081, StaticClass = 0x0082 };

/* The open box's request; the boxes are modal, so one is open at a time. */
static struct
{
    const WCHAR *title;
    const WCHAR *prompt;
    WCHAR *text;
    int capacity;
} g_request;

/* The dialog template as the dialog manager reads it: the box, then each control on a
 * DWORD boundary as its style, extended style, place and size, id, class atom, text and an
 * empty block of creation data. It is laid out in dialog units like the classic input box:
 * the prompt with OK and Cancel beside it, the text field across the bottom. The text field
 * comes first, so the dialog manager gives it the focus with its text selected. */
#define TEMPLATE_DWORD(value) LOWORD(value), HIWORD(value)
#define TEMPLATE_ITEM(style, x, y, cx, cy, id, classAtom)                                          \
    TEMPLATE_DWORD((style) | WS_CHILD | WS_VISIBLE), TEMPLATE_DWORD(0), x, y, cx, cy, id, 0xFFFF,  \
        classAtom
// clang-format off
static const WORD DialogTemplate[] __attribute__((aligned(4))) = {
    TEMPLATE_DWORD(DS_MODALFRAME | DS_SETFONT | DS_CENTER | DS_SETFOREGROUND | WS_POPUP |
                   WS_CAPTION | WS_SYSMENU),
    TEMPLATE_DWORD(0), 4 /* controls */, 0, 0, 250, 76,
    0 /* no menu */, 0 /* the standard dialog class */, 0 /* the caption comes later */,
    8, 'M', 'S', ' ', 'S', 'h', 'e', 'l', 'l', ' ', 'D', 'l', 'g', 0,
    TEMPLATE_ITEM(ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 7, 55, 236, 14, EditId,
                  EditClass),
    0, 0, /* alignment: */ 0,
    TEMPLATE_ITEM(SS_LEFT | SS_NOPREFIX, 7, 7, 176, 40, PromptId, StaticClass),
    0, 0, /* alignment: */ 0,
    TEMPLATE_ITEM(BS_DEFPUSHBUTTON | WS_TABSTOP, 190, 7, 53, 14, IDOK, ButtonClass),
    'O', 'K', 0, 0, /* alignment: */ 0,
    TEMPLATE_ITEM(BS_PUSHBUTTON | WS_TABSTOP, 190, 25, 53, 14, IDCANCEL, ButtonClass),
    'C', 'a', 'n', 'c', 'e', 'l', 0, 0,
};
// clang-format on

static INT_PTR CALLBACK inputBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    switch (message) {
    case WM_INITDIALOG: {
        SendMessageW(dialog, WM_SETTEXT, 0, (LPARAM)g_request.title);
        SendDlgItemMessageW(dialog, PromptId, WM_SETTEXT, 0, (LPARAM)g_request.prompt);
        HICON icon = LoadIconW((HINSTANCE)&__ImageBase, MAKEINTRESOURCEW(1));
        if (icon)
            SendMessageW(dialog, WM_SETICON, ICON_BIG, (LPARAM)icon);
        SendDlgItemMessageW(dialog, EditId, EM_SETLIMITTEXT, (WPARAM)(g_request.capacity - 1), 0);
        SendDlgItemMessageW(dialog, EditId, WM_SETTEXT, 0, (LPARAM)g_request.text);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK)
            SendDlgItemMessageW(dialog, EditId, WM_GETTEXT, (WPARAM)g_request.capacity,
                                (LPARAM)g_request.text);
        else if (LOWORD(wParam) == IDCANCEL)
            g_request.text[0] = 0;
        else
            break;
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

BOOL showInputBox(const WCHAR *title, const WCHAR *prompt, WCHAR *text, int capacity)
{
    g_request.title = title;
    g_request.prompt = prompt;
    g_request.text = text;
    g_request.capacity = capacity;
    const INT_PTR result = DialogBoxIndirectParamW(
        (HINSTANCE)&__ImageBase, (const DLGTEMPLATE *)DialogTemplate, NULL, inputBoxProc, 0);
    if (result == -1) {
        text[0] = 0;
        return FALSE;
    }
    return TRUE;
}
