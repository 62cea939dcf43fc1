// SPDX-License-Identifier: GPL-3.0-or-later
#include "Prompt.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QTimer>

namespace obscurion {

namespace {
// A box places itself before it has its final size, so it would sit off the centre of its
// window; once it is shown it is centred again.
void centreWhenShown(QWidget &box, QWidget *parent)
{
    // Without a parent there is no window to centre on, so the box keeps the place it gets by
    // itself.
    if (!parent)
        return;
    // The timer fires only in the event loop that exec() starts after this call. With the box as
    // its context the call is dropped if the box is destroyed first, so the captured reference
    // cannot outlive it.
    QTimer::singleShot(0, &box, [&box, parent] {
        QRect place = box.frameGeometry();
        // The parent may be a widget inside a window, hence window(). Frame geometry is used on
        // both sides because move() places the frame of a top-level widget, title bar included.
        place.moveCenter(parent->window()->frameGeometry().center());
        box.move(place.topLeft());
    });
}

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
        // Set before exec(), as changing a window flag hides a widget that is already shown.
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    }
    centreWhenShown(box, m_parent);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return PromptAnswer::Yes;
    case QMessageBox::No:
        return PromptAnswer::No;
    case QMessageBox::Ok:
        return PromptAnswer::Ok;
    default:
        // Any other result must not count as consent, so a question yields No here.
        return request.buttons == PromptButtons::YesNo ? PromptAnswer::No : PromptAnswer::Ok;
    }
}

std::optional<QString> QtPrompter::input(const InputRequest &request)
{
    QInputDialog box(m_parent);
    box.setWindowTitle(request.title);
    box.setLabelText(request.prompt);
    box.setInputMode(QInputDialog::TextInput);
    box.setTextEchoMode(QLineEdit::Normal);
    box.setTextValue(request.proposed);
    centreWhenShown(box, m_parent);
    // Cancelling gives nothing, while accepting an empty field gives an empty string, so a caller
    // can tell the two apart.
    if (box.exec() != QDialog::Accepted)
        return std::nullopt;
    return box.textValue();
}

} // namespace obscurion
