// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Prompter.h"

class QWidget;

namespace obscurion {

/// The real boxes: QMessageBox and QInputDialog, modal to `parent`.
class QtPrompter final : public Prompter
{
public:
    explicit QtPrompter(QWidget *parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget *parent) { m_parent = parent; }

    using Prompter::input;
    using Prompter::message;
    PromptAnswer message(const MessageRequest &request) override;
    std::optional<QString> input(const InputRequest &request) override;

private:
    QWidget *m_parent;
};

} // namespace obscurion
