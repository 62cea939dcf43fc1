// SPDX-License-Identifier: GPL-3.0-or-later
#include "InputBox.h"

/* The module's own base address, provided by the linker. */
extern IMAGE_DOS_HEADER __ImageBase;

enum { PromptId = 100, EditId = 101 };
enum { ButtonClass = 0x0080, EditClass = 0x0081, StaticClass = 0x0082 };

typedef struct
{
    const WCHAR *title;
    const WCHAR *prompt;
    WCHAR *text;
    int capacity;
} InputBoxRequest;

typedef struct
{
    DWORD style;
    short x, y, cx, cy;
    WORD id;
    WORD classAtom;
    char text[8]; /* held inline: a pointer would need a relocation */
} ItemTemplate;

/* Laid out in dialog units like the classic input box: the prompt with OK and Cancel beside
 * it, the text field across the bottom. */
enum { DialogWidth = 250, DialogHeight = 76, ItemCount = 4 };
static const ItemTemplate Items[ItemCount] = {
    {SS_LEFT | SS_NOPREFIX, 7, 7, 176, 40, PromptId, StaticClass, ""},
    {BS_DEFPUSHBUTTON | WS_TABSTOP, 190, 7, 53, 14, IDOK, ButtonClass, "OK"},
    {BS_PUSHBUTTON | WS_TABSTOP, 190, 25, 53, 14, IDCANCEL, ButtonClass, "Cancel"},
    {ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 7, 55, 236, 14, EditId, EditClass, ""},
};

static WORD *putDword(WORD *at, DWORD value)
{
    *at++ = LOWORD(value);
    *at++ = HIWORD(value);
    return at;
}

static WORD *putString(WORD *at, const char *s)
{
    do
        *at++ = (BYTE)*s;
    while (*s++);
    return at;
}

static const DLGTEMPLATE *buildTemplate(void)
{
    static DWORD storage[96];
    WORD *at = (WORD *)storage;
    at = putDword(at, DS_MODALFRAME | DS_SETFONT | DS_CENTER | DS_SETFOREGROUND | WS_POPUP |
                          WS_CAPTION | WS_SYSMENU);
    at = putDword(at, 0);
    *at++ = ItemCount;
    *at++ = 0;
    *at++ = 0;
    *at++ = DialogWidth;
    *at++ = DialogHeight;
    *at++ = 0; /* no menu */
    *at++ = 0; /* the standard dialog class */
    *at++ = 0; /* the caption is set when the box opens */
    *at++ = 8;
    at = putString(at, "MS Shell Dlg");
    for (int i = 0; i < ItemCount; ++i) {
        const ItemTemplate *item = &Items[i];
        if ((ULONG_PTR)at & 2)
            *at++ = 0;
        at = putDword(at, item->style | WS_CHILD | WS_VISIBLE);
        at = putDword(at, 0);
        *at++ = (WORD)item->x;
        *at++ = (WORD)item->y;
        *at++ = (WORD)item->cx;
        *at++ = (WORD)item->cy;
        *at++ = item->id;
        *at++ = 0xFFFF;
        *at++ = item->classAtom;
        at = putString(at, item->text);
        *at++ = 0; /* no creation data */
    }
    return (const DLGTEMPLATE *)storage;
}

static INT_PTR CALLBACK inputBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    InputBoxRequest *request = (InputBoxRequest *)GetWindowLongPtrW(dialog, DWLP_USER);
    switch (message) {
    case WM_INITDIALOG: {
        request = (InputBoxRequest *)lParam;
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        SendMessageW(dialog, WM_SETTEXT, 0, (LPARAM)request->title);
        SetDlgItemTextW(dialog, PromptId, request->prompt);
        HICON icon = LoadIconW((HINSTANCE)&__ImageBase, MAKEINTRESOURCEW(1));
        if (icon)
            SendMessageW(dialog, WM_SETICON, ICON_BIG, (LPARAM)icon);
        HWND edit = GetDlgItem(dialog, EditId);
        SendMessageW(edit, EM_SETLIMITTEXT, (WPARAM)(request->capacity - 1), 0);
        SetDlgItemTextW(dialog, EditId, request->text);
        SendMessageW(edit, EM_SETSEL, 0, -1);
        SetFocus(edit);
        return FALSE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            GetDlgItemTextW(dialog, EditId, request->text, request->capacity);
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            request->text[0] = 0;
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

BOOL showInputBox(const WCHAR *title, const WCHAR *prompt, WCHAR *text, int capacity)
{
    InputBoxRequest request = {title, prompt, text, capacity};
    const INT_PTR result = DialogBoxIndirectParamW((HINSTANCE)&__ImageBase, buildTemplate(), NULL,
                                                   inputBoxProc, (LPARAM)&request);
    if (result == -1) {
        text[0] = 0;
        return FALSE;
    }
    return TRUE;
}
