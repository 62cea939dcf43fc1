// SPDX-License-Identifier: GPL-3.0-or-later
#include "Prompt.h"

#include <QInputDialog>
#include <QMessageBox>

namespace obscurion {

namespace {
QMessageBox::Icon boxIcon(PromptIcon icon)
{
    switch (icon) {
    case PromptIcon::Information:
        return QMessageBox::Information;
    case PromptIcon::Warning:
        return QMessageBox::Warning;
    case PromptIcon::Error:
        return QMessageBox::Critical;
    case PromptIcon::Question:
        return QMessageBox::Question;
    case PromptIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}
} // namespace

PromptAnswer QtPrompter::message(const MessageRequest &request)
{
    QMessageBox box(boxIcon(request.icon), request.title, request.text, QMessageBox::NoButton,
                    m_parent);
    if (request.buttons == PromptButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    if (request.systemModal) {
        box.setWindowModality(Qt::ApplicationModal);
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    }
    switch (box.exec()) {
    case QMessageBox::Yes:
        return PromptAnswer::Yes;
    case QMessageBox::No:
        return PromptAnswer::No;
    case QMessageBox::Ok:
        return PromptAnswer::Ok;
    default:
        return request.buttons == PromptButtons::YesNo ? PromptAnswer::No : PromptAnswer::Ok;
    }
}

std::optional<QString> QtPrompter::input(const InputRequest &request)
{
    bool accepted = false;
    const QString text = QInputDialog::getText(m_parent, request.title, request.prompt,
                                               QLineEdit::Normal, request.proposed, &accepted);
    if (!accepted)
        return std::nullopt;
    return text;
}

} // namespace obscurion
