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
      m_resultText(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Obscurion - Checksum"));
    setModal(false);

    m_resultText->setObjectName(QStringLiteral("Text1"));
    m_resultText->setReadOnly(true);
    m_resultText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_resultText->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_resultText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_resultText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_resultText);
    setFixedSize(259, 300);

    // Lines come in batches hundreds of times a second from a folder of small files, and
    // painting the box again (its scroll bars above all) costs more than inserting a batch:
    // after a repaint the box waits this long before the next one.
    constexpr int RepaintMs = 40;
    m_repaint.setSingleShot(true);
    m_repaint.setInterval(RepaintMs);
    connect(&m_repaint, &QTimer::timeout, this, [this] { m_resultText->setUpdatesEnabled(true); });
}

void ChecksumWindow::clear()
{
    m_resultText->clear();
}

void ChecksumWindow::appendLine(const QString &line)
{
    QTextCursor cursor(m_resultText->document());
    cursor.movePosition(QTextCursor::End);
    // The document's last block is always the empty line after the last result.
    cursor.insertText(line + QLatin1Char('\n'));
    m_resultText->moveCursor(QTextCursor::End);
    m_resultText->ensureCursorVisible();
    // The first batch is painted as usual; the ones that follow it in the next moments are
    // painted together when the timer ends.
    if (!m_repaint.isActive())
        m_repaint.start();
    else if (m_resultText->updatesEnabled())
        m_resultText->setUpdatesEnabled(false);
}

QString ChecksumWindow::text() const
{
    QString plain = m_resultText->toPlainText();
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
