// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QTimer>

class QPlainTextEdit;

namespace obscurion {

/// The window the checksum job lists its results in: one read-only text box the user can
/// select and copy from.
class ChecksumWindow : public QDialog
{
    Q_OBJECT

public:
    explicit ChecksumWindow(QWidget *owner = nullptr);

    QPlainTextEdit *resultText() const { return m_resultText; }

    void clear();
    /// Adds a line (or several, joined by line feeds) at the end and puts the text cursor
    /// after it. The box is painted again at most every few hundredths of a second.
    void appendLine(const QString &line);
    /// The lines, each ending in CR LF.
    QString text() const;

    /// Top level with the main window's top, left edge on the main window's right edge.
    void placeBeside(const QWidget *mainWindow);
    /// Places the window beside the main window and shows it without blocking.
    void showBeside(const QWidget *mainWindow);

private:
    QPlainTextEdit *m_resultText;
    QTimer m_repaint;
};

} // namespace obscurion
