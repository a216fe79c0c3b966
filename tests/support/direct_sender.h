#pragma once
// Sends built at once by a MessageService on the calling thread, for tests that drive a client or
// the service without the sync engine. The program sends through SyncEngine, whose queue stores
// each text or file first and builds it when it can; these build and queue the transaction
// directly, as the queue's last step does.

#include "core/services/message_sender.h"
#include "core/services/message_service.h"

#include <QFuture>

namespace messaging {

// An attachment encrypted on the pool while the calling thread waits, then queued.
SendOutcome sendFile(MessageService& service, const ContactModel& contact, const QByteArray& bytes, const QString& name,
                     const QString& mimeType);
// The same without waiting: the outcome's future finishes on the service's thread, or is already
// finished for a refusal that needs no encryption. A database failure is carried as an exception.
QFuture<SendOutcome> sendFileAsync(MessageService& service, const ContactModel& contact, const QByteArray& bytes,
                                   const QString& name, const QString& mimeType);

// The chat's sender over a MessageService: the outcome reaches `done` on the thread of `context`,
// never inside the call; a database failure arrives as messageNotStored or paymentNotStored with
// the database's text.
class DirectSender : public MessageSender
{
public:
    explicit DirectSender(MessageService& service) : _service(service) {}

    void requestTextMessage(const ContactModel& contact, const QString& text, QObject* context, Done done) override;
    void requestPayment(qint64 amount, const ContactModel& contact, int count, QObject* context, Done done) override;
    void requestFileAttachment(const ContactModel& contact, const QByteArray& bytes, const QString& name,
                               const QString& mimeType, QObject* context, Done done) override;

private:
    MessageService& _service;
};

} // namespace messaging
