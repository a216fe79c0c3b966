#pragma once
// The chat's sends report their outcome later, by signal; tests that only need the outcome
// start a send and wait for it here.

#include "core/state/chat_provider.h"

#include <QSignalSpy>
#include <QString>

namespace chat_sends {

// "" when queued, else the error text; "not started" when the chat refused to start the send
// (another one runs), "no outcome" when none arrived in time.
template <typename Start>
QString outcome(ChatProvider& chat, void (ChatProvider::*finished)(const QString&), Start start,
                int timeoutMs = 20000)
{
    QSignalSpy spy(&chat, finished);
    if (!start())
        return QStringLiteral("not started");
    if (spy.isEmpty() && !spy.wait(timeoutMs))
        return QStringLiteral("no outcome");
    return spy.first().first().toString();
}

inline QString text(ChatProvider& chat, const QString& message)
{
    return outcome(chat, &ChatProvider::textSendFinished, [&] { return chat.sendTextMessage(message); });
}

inline QString pay(ChatProvider& chat, qint64 amount, int count)
{
    return outcome(chat, &ChatProvider::paymentSendFinished,
                   [&] { return chat.sendPayment(amount, count); });
}

} // namespace chat_sends
