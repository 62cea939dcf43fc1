// SPDX-License-Identifier: GPL-3.0-or-later
#include "Transparency.h"

#include "ChecksumWindow.h"
#include "FileSelectionWindow.h"
#include "MainWindow.h"
#include "MainWindowState.h"
#include "Prompt.h"
#include "Settings.h"
#include "platform/Platform.h"

#include <QAbstractButton>
#include <QAction>
#include <QWidget>

#include <cfenv>
#include <cmath>
#include <limits>

namespace obscurion {

// Turns transparency percentages into window opacity, and handles the setup questions and the
// Boost toggle. The constructor connects the menu action and the toggle, so signals from the main
// window drive the class. setup asks for two percentages, stores them in the shared
// MainWindowState, applies one of them to three windows and notes it in curTrans. A percentage
// outside 0..100 can travel as far as SetWindowTransparency, which refuses it there.
int transparencyAlpha(int16_t percent)
{
    const int opacity = 100 - int(percent);
    // Exact halves (10, 30, 50, 70, 90 percent) go to the even neighbour.
    const int previous = std::fegetround();
    std::fesetround(FE_TONEAREST);
    // 10 percent leaves 90, and 229.5 becomes 230; 30 percent leaves 70, and 178.5 becomes 178.
    const double alpha = std::nearbyint(double(opacity) / 100.0 * 255.0);
    std::fesetround(previous);
    return int(alpha);
}

int SetWindowTransparency(QWidget *window, int16_t percent)
{
    const int alpha = transparencyAlpha(percent);
    // -1 percent gives 258 and 101 percent gives -3, so both are refused. This is tested before
    // the window, so a bad percentage returns 1 even when the window is null.
    if (alpha < 0 || alpha > 255)
        return 1;
    if (!window)
        return 2;
    window->setWindowOpacity(alpha / 255.0);
    return 0;
}

std::optional<int16_t> transparencyFromAnswer(const std::optional<QString> &answer)
{
    // A cancelled box is treated like a wrong answer: setup then shows its warning and keeps the
    // current value.
    if (!answer)
        return std::nullopt;
    // Rounding happens before the bound below is checked, so "90.5" becomes 90 and is accepted,
    // while "90.6" becomes 91 and is rejected.
    const auto value = integerFromText(*answer, std::numeric_limits<int16_t>::min(),
                                       std::numeric_limits<int16_t>::max());
    // Only the upper bound is checked: a negative value is kept and changes nothing when
    // applied.
    if (!value || *value > 90)
        return std::nullopt;
    return static_cast<int16_t>(*value);
}

TransparencyControl::TransparencyControl(MainWindow &window, MainWindowState &state,
                                         Prompter &prompter, Platform &platform, QObject *parent)
    : QObject(parent), m_window(window), m_state(state), m_prompter(prompter), m_platform(platform)
{
    connect(m_window.setupAutoTransAction(), &QAction::triggered, this,
            &TransparencyControl::setup);
    // Choosing "Enabled" toggles its tick; the tick is read where it matters.
    m_window.autoTransEnabledAction()->setCheckable(true);
    // toggled is also emitted when code changes the tick, so once this connection exists, setting
    // the box from code changes the priority too.
    connect(m_window.boostBox(), &QAbstractButton::toggled, this,
            &TransparencyControl::boostChanged);
}

bool TransparencyControl::autoTransEnabled() const
{
    return m_window.autoTransEnabledAction()->isChecked();
}

void TransparencyControl::setAutoTransEnabled(bool ticked)
{
    m_window.autoTransEnabledAction()->setChecked(ticked);
}

void TransparencyControl::applyToWindows(int16_t percent)
{
    SetWindowTransparency(&m_window, percent);
    SetWindowTransparency(m_window.fileSelectionWindow(true), percent);
    SetWindowTransparency(m_window.checksumWindow(true), percent);
}

void TransparencyControl::setup()
{
    const auto askPercent = [this](const QString &title, const QString &prompt, int16_t current) {
        const auto answer =
            transparencyFromAnswer(m_prompter.input(title, prompt, QString::number(current)));
        if (answer)
            return *answer;
        m_prompter.message(QStringLiteral("Error"),
                           QStringLiteral("Wrong input! Using %1% instead.").arg(current),
                           PromptIcon::Warning);
        return current;
    };

    const int16_t waiting = askPercent(
        QStringLiteral("Waiting"),
        QStringLiteral("Please type the % transparency you want when Obscurion is waiting."),
        m_state.idleTrans);
    const int16_t working = askPercent(
        QStringLiteral("Working"),
        QStringLiteral("Please type the % transparency you want when Obscurion is working."),
        m_state.workTrans);
    // Both fields change only after the second box has closed; until then the state holds the old
    // pair.
    m_state.workTrans = working;
    m_state.idleTrans = waiting;

    // With "Enabled" unticked the target is 0, which makes the windows opaque whatever was typed;
    // the answers are still kept in the state.
    const int16_t target = autoTransEnabled() ? m_state.idleTrans : int16_t(0);
    applyToWindows(target);
    m_state.curTrans = target;
}

void TransparencyControl::boostChanged(bool ticked)
{
    if (!ticked) {
        m_platform.setNormalPriority();
        return;
    }
    // The order matters: with m_refusalShown tested first, the priority would not be tried again
    // after one refusal.
    if (m_platform.setHighPriority() || m_refusalShown)
        return;
    // Said once: the toggle stays ticked and is tried again at every tick.
    m_refusalShown = true;
    // The flag is already set at this point because a message box runs its own event loop, in
    // which another tick could arrive and open a second box.
    m_prompter.message(QStringLiteral("Boost!!!"),
                       QStringLiteral("The system refused to raise Obscurion's priority (that "
                                      "takes administrator rights here), so Obscurion works at "
                                      "normal priority."),
                       PromptIcon::Warning);
}

} // namespace obscurion
