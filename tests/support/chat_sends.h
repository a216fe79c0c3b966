#pragma once
// The chat's sends report their outcome later, by signal; tests that only need the outcome
// start a send and wait for it here.

#include "core/constants/app_strings.h"
#include "core/state/chat_input_controller.h"

#include <QSignalSpy>
#include <QString>

namespace chat_sends {

// The controller's texts in English, as the program's strings table has them.
inline QString english(const QString& key) { return AppStrings::get(key, QStringLiteral("en")); }

// "" when queued, else the error text; "not started" when the chat refused to start the send
// (another one is out, or there was nothing to send), "no outcome" when none arrived in time.
template <typename Start>
QString outcome(ChatInputController& chat, void (ChatInputController::*finished)(const QString&), Start start,
                int timeoutMs = 20000)
{
    QSignalSpy spy(&chat, finished);
    if (!start())
        return QStringLiteral("not started");
    if (spy.isEmpty() && !spy.wait(timeoutMs))
        return QStringLiteral("no outcome");
    return spy.first().first().toString();
}

inline QString text(ChatInputController& chat, const QString& message)
{
    return outcome(chat, &ChatInputController::textSendFinished, [&] { return chat.sendText(message); });
}

inline QString pay(ChatInputController& chat, qint64 amount, int count)
{
    return outcome(chat, &ChatInputController::paymentSendFinished, [&] { return chat.pay(amount, count); });
}

} // namespace chat_sends
