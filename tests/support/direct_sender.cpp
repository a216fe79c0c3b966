/*
 * Carries out message, payment and file sends directly on the message service and reports each
 * outcome through a callback. Text and payments are sent inside the request call itself; a file is
 * first encrypted behind a future and sent in a continuation. Exceptions caught on the way become
 * failure outcomes, and results go back through one queued delivery to the caller's context
 * object.
 */
#include "support/direct_sender.h"

#include <QMetaObject>
#include <QPointer>
#include <exception>

namespace messaging {

SendOutcome sendFile(MessageService& service, const ContactModel& contact, const QByteArray& bytes, const QString& name,
                     const QString& mimeType)
{
    QFuture<MessageService::EncodedAttachment> cipher = service.encryptAttachment(contact, bytes, name, mimeType);
    // Blocks the calling thread until the encryption is done.
    cipher.waitForFinished();
    return service.sendEncodedAttachment(contact, cipher.result());
}

QFuture<SendOutcome> sendFileAsync(MessageService& service, const ContactModel& contact, const QByteArray& bytes,
                                   const QString& name, const QString& mimeType)
{
    QFuture<MessageService::EncodedAttachment> cipher = service.encryptAttachment(contact, bytes, name, mimeType);
    // An encryption that has already failed is answered at once, with no need for the service's
    // event loop to run a continuation.
    if (cipher.isFinished() && cipher.result().error)
        return QtFuture::makeReadyFuture(cipher.result().error);
    // Runs in the service's thread. The contact is captured by value, since the caller's reference
    // may be gone by then.
    return cipher.then(&service, [&service, contact](const MessageService::EncodedAttachment& encoded) {
        return service.sendEncodedAttachment(contact, encoded);
    });
}

namespace {

void deliver(QObject* context, MessageSender::Done done, SendOutcome outcome)
{
    // With no receiver or no callback the outcome is dropped; the send itself has already been
    // tried.
    if (!context || !done)
        return;
    // Queued even on the same thread: the caller never sees its callback run inside its call.
    QMetaObject::invokeMethod(
        context, [done = std::move(done), outcome = std::move(outcome)] { done(outcome); }, Qt::QueuedConnection);
}

SendFailure storeFailure(SendRefusal refusal, const std::exception& e)
{
    return SendFailure{refusal, QString::fromUtf8(e.what())};
}

} // namespace

void DirectSender::requestTextMessage(const ContactModel& contact, const QString& text, QObject* context, Done done)
{
    SendOutcome outcome;
    try {
        outcome = _service.sendTextMessage(contact, text);
    } catch (const std::exception& e) {
        outcome = storeFailure(SendRefusal::messageNotStored, e);
    }
    deliver(context, std::move(done), std::move(outcome));
}

void DirectSender::requestPayment(qint64 amount, const ContactModel& contact, int count, QObject* context, Done done)
{
    SendOutcome outcome;
    try {
        outcome = _service.sendPayment(amount, contact, count);
    } catch (const std::exception& e) {
        outcome = storeFailure(SendRefusal::paymentNotStored, e);
    }
    deliver(context, std::move(done), std::move(outcome));
}

void DirectSender::requestFileAttachment(const ContactModel& contact, const QByteArray& bytes, const QString& name,
                                         const QString& mimeType, QObject* context, Done done)
{
    QFuture<SendOutcome> future;
    // Catches only what is thrown while the work is started; a later exception travels in the
    // future and is caught in the continuation.
    try {
        future = sendFileAsync(_service, contact, bytes, name, mimeType);
    } catch (const std::exception& e) {
        deliver(context, std::move(done), storeFailure(SendRefusal::messageNotStored, e));
        return;
    }
    // The context may be destroyed while the file is being encrypted; the pointer then turns null
    // and deliver() drops the outcome.
    QPointer<QObject> target(context);
    // Takes the future rather than its value, so it also runs when an earlier step threw; result()
    // then rethrows inside the try.
    future.then(&_service, [target, done](QFuture<SendOutcome> finished) {
        SendOutcome outcome;
        try {
            outcome = finished.result();
        } catch (const std::exception& e) {
            outcome = storeFailure(SendRefusal::messageNotStored, e);
        }
        deliver(target.data(), done, outcome);
    });
}

} // namespace messaging
