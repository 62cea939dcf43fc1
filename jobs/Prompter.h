// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

namespace obscurion {

enum class PromptIcon { None, Information, Warning, Error, Question };
enum class PromptButtons { Ok, YesNo };
enum class PromptAnswer { Ok, Yes, No, Cancel };

struct MessageRequest
{
    QString title;
    QString text;
    PromptIcon icon = PromptIcon::None;
    PromptButtons buttons = PromptButtons::Ok;
    /// Stays in front of every window (the birthday greeting).
    bool systemModal = false;
};

struct InputRequest
{
    QString title;
    QString prompt;
    QString proposed;
};

/// Every message box and input box of the program goes through this door, so tests can
/// answer them and read back what was asked.
class Prompter
{
public:
    virtual ~Prompter() = default;
    virtual PromptAnswer message(const MessageRequest &request) = 0;
    /// The typed text, or nothing for Cancel.
    virtual std::optional<QString> input(const InputRequest &request) = 0;

    PromptAnswer message(const QString &title, const QString &text,
                         PromptIcon icon = PromptIcon::None,
                         PromptButtons buttons = PromptButtons::Ok)
    {
        return message(MessageRequest{title, text, icon, buttons, false});
    }
    std::optional<QString> input(const QString &title, const QString &prompt,
                                 const QString &proposed = {})
    {
        return input(InputRequest{title, prompt, proposed});
    }
};

} // namespace obscurion
