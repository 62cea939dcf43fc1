// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemFonts.h"

#include <windows.h>

#include <QApplication>
#include <QFont>
#include <QString>

#include <optional>

namespace obscurion {

namespace {

// Qt draws text with DirectWrite at this hinting and through GDI at the default one. Its GDI
// engine cuts each glyph to the black box that GetGlyphOutline reports, and wine reports
// boxes one pixel right of where it draws a thin stem ("I", "!" vanished in every text),
// while DirectWrite measures what it draws. DirectWrite is also what Qt itself moved to.
constexpr QFont::HintingPreference GlyphHinting = QFont::PreferVerticalHinting;

// The face GDI actually selects for a logical font. A system font's name can be an alias
// such as "MS Shell Dlg" that only GDI resolves; Qt's font list does not hold it and Qt
// then falls back to a serif face.
std::optional<QFont> selectedFont(HDC screen, const LOGFONTW &logical, int dotsPerInch)
{
    wchar_t face[LF_FACESIZE] = {};
    int length = 0;
    if (HFONT font = CreateFontIndirectW(&logical)) {
        HGDIOBJ previous = SelectObject(screen, font);
        length = GetTextFaceW(screen, LF_FACESIZE, face);
        SelectObject(screen, previous);
        DeleteObject(font);
    }
    if (length <= 1)
        return std::nullopt;
    QFont font(QString::fromWCharArray(face));
    if (logical.lfHeight != 0)
        font.setPointSizeF(qAbs(logical.lfHeight) * 72.0 / dotsPerInch);
    font.setBold(logical.lfWeight >= FW_BOLD);
    font.setItalic(logical.lfItalic != 0);
    font.setHintingPreference(GlyphHinting);
    return font;
}

} // namespace

// The message font of the non-client metrics is the dialog font ("Segoe UI" 9 pt on
// current Windows); menus and tooltips have fonts of their own there.
void useSystemFonts()
{
    QFont fallback = QApplication::font();
    fallback.setHintingPreference(GlyphHinting);
    QApplication::setFont(fallback);
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof(metrics);
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0))
        return;
    HDC screen = GetDC(nullptr);
    if (!screen)
        return;
    const int dotsPerInch = GetDeviceCaps(screen, LOGPIXELSY);
    if (dotsPerInch > 0) {
        if (const auto dialog = selectedFont(screen, metrics.lfMessageFont, dotsPerInch)) {
            QApplication::setFont(*dialog);
            QApplication::setFont(*dialog, "QMessageBox");
            QApplication::setFont(*dialog, "QAbstractItemView");
        }
        if (const auto menu = selectedFont(screen, metrics.lfMenuFont, dotsPerInch)) {
            QApplication::setFont(*menu, "QMenu");
            QApplication::setFont(*menu, "QMenuBar");
        }
        if (const auto status = selectedFont(screen, metrics.lfStatusFont, dotsPerInch)) {
            QApplication::setFont(*status, "QTipLabel");
            QApplication::setFont(*status, "QStatusBar");
        }
    }
    ReleaseDC(nullptr, screen);
}

} // namespace obscurion
