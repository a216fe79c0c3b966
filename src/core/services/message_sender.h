#pragma once
// The chat's way to have a text, an attachment or a payment queued without waiting for it: the
// send runs where the sender lives (the sync engine's thread in the program), and its outcome
// comes back on the thread of `context`, unless context is gone by then.

#include "core/models/contact_model.h"
#include "core/services/send_refusal.h"

#include <QByteArray>
#include <QtGlobal>
#include <QString>
#include <functional>
#include <optional>

class QObject;

class MessageSender
{
public:
    // The refusal, or none when the transaction was queued (the chat turns it into words).
    using Done = std::function<void(const SendOutcome& outcome)>;

    virtual ~MessageSender() = default;

    virtual void requestTextMessage(const ContactModel& contact, const QString& text, QObject* context, Done done) = 0;
    virtual void requestPayment(qint64 amount, const ContactModel& contact, int count, QObject* context, Done done) = 0;
    virtual void requestFileAttachment(const ContactModel& contact, const QByteArray& bytes, const QString& name,
                                       const QString& mimeType, QObject* context, Done done) = 0;

    // A not-delivered send of the queue is built again with fresh records / is dropped. A
    // sender that builds every send at once keeps no queue, so there is nothing to do.
    virtual void retrySend(qint64 id) { Q_UNUSED(id); }
    virtual void discardSend(qint64 id) { Q_UNUSED(id); }
};
