// SPDX-License-Identifier: GPL-3.0-or-later
// A prompter for tests: answers from a script and records every box it was shown. A script
// that drifts out of step with the boxes fails the test: an answer of the wrong kind for
// the box that came, or an answer still queued when the prompter goes away.
#pragma once

#include "Prompter.h"

#include <QList>
#include <QStringList>
#include <QTest>

#include <algorithm>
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

    /// In a list for typeAll(): cancels that input box.
    static inline const QString Cancel = QStringLiteral("<cancel>");

    ScriptedPrompter() = default;
    ScriptedPrompter(const ScriptedPrompter &) = delete;
    ScriptedPrompter &operator=(const ScriptedPrompter &) = delete;
    ~ScriptedPrompter() override
    {
        // Only inside a test function, and not on top of an earlier failure.
        if (!QTest::currentTestFunction() || QTest::currentTestFailed())
            return;
        if (!m_mismatches.isEmpty())
            QTest::qFail(qPrintable(QStringLiteral("the script is out of step: ") +
                                    m_mismatches.join(QStringLiteral("; "))),
                         __FILE__, __LINE__);
        else if (!m_answers.empty())
            QTest::qFail(
                qPrintable(
                    QStringLiteral("%1 scripted answer(s) left unused").arg(m_answers.size())),
                __FILE__, __LINE__);
    }

    /// Queues the answer to the next box; boxes without a queued answer get OK / No /
    /// Cancel. A box with OK alone takes a queued OK and lets a queued text wait for the next
    /// input box; any other answer of the wrong kind puts the script out of step.
    void answer(PromptAnswer a) { m_answers.push_back(a); }
    void type(const QString &text) { m_answers.push_back(std::optional<QString>(text)); }
    void cancelInput() { m_answers.push_back(std::optional<QString>()); }
    /// Queues a text for each input box in turn (Cancel cancels that box).
    void typeAll(const QStringList &answers)
    {
        for (const QString &text : answers) {
            if (text == Cancel)
                cancelInput();
            else
                type(text);
        }
    }
    /// Drops the answers not used so far (for a test that stops a script on purpose).
    void forgetAnswers() { m_answers.clear(); }
    /// Runs while a box is "open" (to act as the user would meanwhile).
    std::function<void(const Shown &)> onShow;

    QList<Shown> shown;

    /// The message boxes' texts, with "title: " before each where asked.
    QStringList messages(bool withTitles = false) const
    {
        QStringList texts;
        for (const Shown &box : shown) {
            if (!box.isInput)
                texts << (withTitles ? box.title + QStringLiteral(": ") : QString()) + box.text;
        }
        return texts;
    }
    int inputCount() const
    {
        return int(std::count_if(shown.begin(), shown.end(),
                                 [](const Shown &box) { return box.isInput; }));
    }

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
        const bool question = request.buttons == PromptButtons::YesNo;
        const PromptAnswer byDefault = question ? PromptAnswer::No : PromptAnswer::Ok;
        if (m_answers.empty())
            return byDefault;
        // A box with OK alone needs no answer: a text queued for a later input box waits.
        const auto *button = std::get_if<PromptAnswer>(&m_answers.front());
        if (!button && !question)
            return byDefault;
        const std::optional<PromptAnswer> given = button ? std::optional(*button) : std::nullopt;
        m_answers.pop_front();
        const bool fits =
            given && (question ? *given != PromptAnswer::Ok : *given == PromptAnswer::Ok);
        if (fits)
            return *given;
        m_mismatches << QStringLiteral("%1 for the message \"%2\"")
                            .arg(given ? QStringLiteral("a button that it lacks")
                                       : QStringLiteral("a typed answer"),
                                 request.text);
        return byDefault;
    }

    std::optional<QString> input(const InputRequest &request) override
    {
        shown.append({true, request.title, request.prompt, request.proposed, PromptIcon::None,
                      PromptButtons::Ok, false});
        if (onShow)
            onShow(shown.last());
        if (!m_answers.empty()) {
            const Answer next = m_answers.front();
            m_answers.pop_front();
            if (const auto *typed = std::get_if<std::optional<QString>>(&next))
                return *typed;
            m_mismatches << QStringLiteral("a button for the input box \"%1\"").arg(request.prompt);
        }
        return std::nullopt;
    }

private:
    std::deque<Answer> m_answers;
    QStringList m_mismatches;
};

} // namespace obscurion
