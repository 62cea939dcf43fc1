// SPDX-License-Identifier: GPL-3.0-or-later
#include "OptionToggles.h"

#include "MainWindow.h"
#include "MainWindowState.h"
#include "Prompt.h"
#include "Settings.h"
#include "platform/Platform.h"

#include "RunOnThread.h"

#include <QAbstractButton>
#include <QLocale>

#include <algorithm>
#include <limits>

namespace obscurion {

namespace {
const QString ErrorTitle = QStringLiteral("Error");
} // namespace

OptionToggles::OptionToggles(MainWindow &window, MainWindowState &state, Prompter &prompter,
                             Platform &platform, QObject *parent)
    : QObject(parent), m_window(window), m_state(state), m_prompter(prompter), m_platform(platform)
{
    connect(m_window.beepOnEndBox(), &QAbstractButton::toggled, this, &OptionToggles::beepSetup);
    connect(m_window.autoShutDownBox(), &QAbstractButton::toggled, this,
            &OptionToggles::confirmAutoShutDown);
}

int32_t OptionToggles::askFrequency()
{
    const int32_t current = m_state.beepFrequency;
    const auto answer = m_prompter.input(QStringLiteral("Frequency"),
                                         QStringLiteral("Please type the frequency in Hz:"),
                                         QString::number(current));
    const auto hertz = answer ? integerFromText(*answer, std::numeric_limits<int32_t>::min(),
                                                std::numeric_limits<int32_t>::max())
                              : std::nullopt;
    if (hertz && *hertz != 0)
        return int32_t(*hertz);
    m_prompter.message(ErrorTitle, QStringLiteral("Wrong input! Using %1Hz instead.").arg(current),
                       PromptIcon::Warning);
    return current;
}

int32_t OptionToggles::askDuration()
{
    const QLocale locale;
    const double currentSeconds = m_state.beepDuration / 1000.0;
    const auto answer = m_prompter.input(QStringLiteral("Duration"),
                                         QStringLiteral("Please type the duration in seconds:"),
                                         localeNumber(currentSeconds, 3, locale));
    auto seconds = answer ? integerFromText(*answer, std::numeric_limits<int32_t>::min(),
                                            std::numeric_limits<int32_t>::max())
                          : std::nullopt;
    if (seconds && *seconds > MaxBeepSeconds) {
        m_prompter.message(
            ErrorTitle,
            QStringLiteral("Too long duration! Using %1 seconds instead.").arg(MaxBeepSeconds),
            PromptIcon::Warning);
        seconds = MaxBeepSeconds;
    }
    // A negative duration is refused like 0: the tone call takes no negative length.
    if (!seconds || *seconds <= 0) {
        m_prompter.message(ErrorTitle,
                           QStringLiteral("Wrong input! Using %1seconds instead.")
                               .arg(localeNumber(currentSeconds, 3, locale)),
                           PromptIcon::Warning);
        // The old value came through the same checks unless the settings were edited by
        // hand; keep it within what the tone call and the millisecond field can take.
        return int32_t(std::clamp(roundHalfEven(currentSeconds), 0.0,
                                  double(std::numeric_limits<int32_t>::max() / 1000)));
    }
    return int32_t(*seconds);
}

void OptionToggles::beepSetup(bool ticked)
{
    if (!ticked)
        return;
    const int32_t hertz = askFrequency();
    const int32_t seconds = askDuration();
    m_state.beepFrequency = hertz;
    m_state.beepDuration = seconds * 1000;
    soundTone(m_state.beepFrequency, m_state.beepDuration);
}

void OptionToggles::soundTone(int32_t hertz, int32_t milliseconds)
{
    // The toggle stays usable during a job, whose progress waits for the window thread: the
    // tone (up to ten seconds) sounds on a thread of its own while the window goes on
    // handling its events. The toggle waits for the tone, so tones do not pile up.
    QAbstractButton *toggle = m_window.beepOnEndBox();
    const bool wasEnabled = toggle->isEnabled();
    toggle->setEnabled(false);
    (void)runOnThread([this, hertz, milliseconds] { m_platform.beep(hertz, milliseconds); });
    toggle->setEnabled(wasEnabled);
}

void OptionToggles::confirmAutoShutDown(bool ticked)
{
    if (!ticked)
        return;
    const PromptAnswer answer =
        m_prompter.message(QStringLiteral("Auto Shut Down"), QStringLiteral("Are you sure?"),
                           PromptIcon::Question, PromptButtons::YesNo);
    if (answer != PromptAnswer::Yes)
        m_window.autoShutDownBox()->setChecked(false);
}

} // namespace obscurion
