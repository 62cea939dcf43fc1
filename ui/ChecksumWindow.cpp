// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChecksumWindow.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

namespace obscurion {

ChecksumWindow::ChecksumWindow(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_text1(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Obscurion - Checksum"));
    setModal(false);

    m_text1->setObjectName(QStringLiteral("Text1"));
    m_text1->setReadOnly(true);
    m_text1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text1->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_text1);
    setFixedSize(259, 300);
}

void ChecksumWindow::clear()
{
    m_text1->clear();
}

void ChecksumWindow::appendLine(const QString &line)
{
    QTextCursor cursor(m_text1->document());
    cursor.movePosition(QTextCursor::End);
    // The document's last block is always the empty line after the last result.
    cursor.insertText(line + QLatin1Char('\n'));
    m_text1->moveCursor(QTextCursor::End);
    m_text1->ensureCursorVisible();
}

QString ChecksumWindow::text() const
{
    QString plain = m_text1->toPlainText();
    plain.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return plain;
}

void ChecksumWindow::placeBeside(const QWidget *mainWindow)
{
    const QRect frame = mainWindow->frameGeometry();
    move(frame.left() + frame.width(), frame.top());
}

void ChecksumWindow::showBeside(const QWidget *mainWindow)
{
    placeBeside(mainWindow);
    show();
}

} // namespace obscurion
