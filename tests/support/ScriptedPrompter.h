// SPDX-License-Identifier: GPL-3.0-or-later
// A prompter for tests: answers from a script and records every box it was shown.
#pragma once

#include "Prompter.h"

#include <QList>

#include <deque>
#include <functional>
#include <variant>

namespace obscurion {

class ScriptedPrompter final : public Prompter
{
public:
    struct Shown
    {
        bool isInput = false;
        QString title;
        QString text; // the message, or the input box's prompt
        QString proposed;
        PromptIcon icon = PromptIcon::None;
        PromptButtons buttons = PromptButtons::Ok;
        bool systemModal = false;
    };
    using Answer = std::variant<PromptAnswer, std::optional<QString>>;

    /// Queues the answer to the next box; boxes without a queued answer get OK / No /
    /// Cancel.
    void answer(PromptAnswer a) { m_answers.push_back(a); }
    void type(const QString &text) { m_answers.push_back(std::optional<QString>(text)); }
    void cancelInput() { m_answers.push_back(std::optional<QString>()); }
    /// Runs while a box is "open" (to act as the user would meanwhile).
    std::function<void(const Shown &)> onShow;

    QList<Shown> shown;

    using Prompter::input;
    using Prompter::message;
    PromptAnswer message(const MessageRequest &request) override
    {
        shown.append({false,
                      request.title,
                      request.text,
                      {},
                      request.icon,
                      request.buttons,
                      request.systemModal});
        if (onShow)
            onShow(shown.last());
        if (!m_answers.empty() && std::holds_alternative<PromptAnswer>(m_answers.front())) {
            const PromptAnswer a = std::get<PromptAnswer>(m_answers.front());
            m_answers.pop_front();
            return a;
        }
        return request.buttons == PromptButtons::YesNo ? PromptAnswer::No : PromptAnswer::Ok;
    }

    std::optional<QString> input(const InputRequest &request) override
    {
        shown.append({true, request.title, request.prompt, request.proposed, PromptIcon::None,
                      PromptButtons::Ok, false});
        if (onShow)
            onShow(shown.last());
        if (!m_answers.empty()) {
            if (const auto *typed = std::get_if<std::optional<QString>>(&m_answers.front())) {
                const QString text = typed->value_or(QString());
                const bool cancelled = !typed->has_value();
                m_answers.pop_front();
                return cancelled ? std::nullopt : std::optional<QString>(text);
            }
        }
        return std::nullopt;
    }

private:
    std::deque<Answer> m_answers;
};

} // namespace obscurion
