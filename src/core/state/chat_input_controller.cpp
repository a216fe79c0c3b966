/*
 * Turns what the user does in one chat's input bar into sends, and keeps the unsent text in the
 * database. Texts, payments and attachments all end in _begin, which lets one send out at a time,
 * reads the contact and hands it to a closure that calls the message sender. The sender's answer
 * comes back through a callback that clears the busy state and emits the finished signal of that
 * kind of send. For the draft, the text as last set is compared with the text as last stored, and
 * a single-shot timer runs only while the two differ.
 */
#include "core/state/chat_input_controller.h"

#include "core/platform/log_state.h"
#include "core/database/app_database.h"
#include "core/database/contact_dao.h"
#include "core/database/draft_dao.h"
#include "core/services/attachment_safety.h"
#include "core/state/action_guard.h"
#include "core/state/chat_provider.h"

#include <QDateTime>

#include <QFileInfo>
#include <QLoggingCategory>

#include <exception>
#include <functional>

namespace {} // namespace

ChatInputController::ChatInputController(AppDatabase& db, MessageSender& sender, ChatProvider& chat,
                                         Translate translate, QObject* parent)
    : QObject(parent),
      _db(db),
      _sender(sender),
      _chat(chat),
      _translate(std::move(translate))
{
    // Every start() begins the wait anew, so changes at 0 ms and 1000 ms lead to one write at 2500
    // ms.
    _draftTimer.setSingleShot(true);
    _draftTimer.setInterval(draftDelayMs);
    connect(&_draftTimer, &QTimer::timeout, this, &ChatInputController::saveDraft);
    const QByteArray address = _chat.contactAddress();
    // A failed read counts as no stored draft: both copies start empty, and nothing is written
    // until the user enters some text.
    _storedDraft =
        ActionGuard::run("failure_load_draft", [&] { return _db.draftDao().text(address); }).value_or(QString());
    _draft = _storedDraft;
}

ChatInputController::~ChatInputController() { saveDraft(); }

void ChatInputController::setDraft(const QString& text)
{
    // Returning before the signal keeps a field that is bound to the draft and writes its value
    // back from looping, and leaves a running wait alone.
    if (text == _draft)
        return;
    _draft = text;
    Q_EMIT draftChanged();
    // Typing a letter and deleting it again ends at the stored text, so the pending write is
    // dropped.
    if (_draft == _storedDraft)
        _draftTimer.stop();
    else
        _draftTimer.start();
}

void ChatInputController::saveDraft()
{
    _draftTimer.stop();
    // White space alone is no draft: stored as "" (removed).
    const QString wanted = _draft.trimmed().isEmpty() ? QString() : _draft;
    // A null and an empty QString compare equal, so a blank field with nothing stored causes no
    // write.
    if (wanted == _storedDraft)
        return;
    const QByteArray address = _chat.contactAddress();
    const bool stored = ActionGuard::run(
        "failure_store_draft", [&] { _db.draftDao().store(address, wanted, QDateTime::currentMSecsSinceEpoch()); });
    // After a failure the stored copy stays as it was, so the next saveDraft still sees a
    // difference and tries again.
    if (stored)
        _storedDraft = wanted;
}

void ChatInputController::_forgetDraft()
{
    // The text went out: the field is cleared next, and nothing of it stays stored.
    _draftTimer.stop();
    _draft.clear();
    Q_EMIT draftChanged();
    const QByteArray address = _chat.contactAddress();
    if (ActionGuard::run("failure_store_draft", [&] { _db.draftDao().remove(address); }))
        _storedDraft.clear();
}

// The threshold itself counts: 5'000'000'000 is offered, 4'999'999'999 is not.
bool ChatInputController::offersPayment(qint64 payableBalance) { return payableBalance >= payThreshold; }

void ChatInputController::_setBusy(bool busy)
{
    if (_busy == busy)
        return;
    _busy = busy;
    Q_EMIT busyChanged();
}

// Tells the user why as it refuses, so a caller that gets true must return without a notice of its
// own.
bool ChatInputController::_refusedWhileBusy()
{
    if (!_busy)
        return false;
    Q_EMIT notice(_translate(QStringLiteral("send_busy")));
    return true;
}

// False means only that another send is out. A failed read of the contact still gives true,
// because its error arrives through `finished`.
bool ChatInputController::_begin(SendRefusal notStored,
                                 const std::function<void(const ContactModel&, MessageSender::Done)>& send,
                                 void (ChatInputController::*finished)(const QString&))
{
    if (_refusedWhileBusy())
        return false;
    const QByteArray address = _chat.contactAddress();
    // With no stored row the send goes on with a contact that holds just the address.
    ContactModel contact;
    try {
        // Read afresh for every send: the contact's key may have arrived since the chat opened.
        if (auto stored = _db.contactDao().getContact(address))
            contact = *stored;
        else
            contact.address = address;
    } catch (const std::exception& e) {
        // Started and failed at once: the outcome says why, as the sender's own failures do.
        qCWarning(lcState) << "sending failed:" << e.what();
        const QString error = refusalText(notStored, QString::fromUtf8(e.what()));
        // Queued, so the caller has its true before the signal comes. With `this` as context, the
        // call is dropped if the controller is destroyed first.
        QMetaObject::invokeMethod(
            this, [this, error, finished]() { Q_EMIT std::invoke(finished, this, error); }, Qt::QueuedConnection);
        return true;
    }
    // Set before send: an outcome delivered during that call would otherwise clear the flag too
    // early, and the chat would stay busy.
    _setBusy(true);
    send(contact, [this, finished](const SendOutcome& outcome) {
        // Cleared before the finished signal, so a handler of that signal can start the next send
        // at once.
        _setBusy(false);
        if (!outcome) {
            // The signal's address tells the kind of send; a queued payment or attachment leaves
            // the typed text alone.
            if (finished == &ChatInputController::textSendFinished)
                _forgetDraft();
            _chat.refresh();
        }
        Q_EMIT std::invoke(finished, this, outcome ? refusalText(*outcome) : QString());
    });
    return true;
}

bool ChatInputController::sendText(const QString& text)
{
    // The trimmed text is what goes out: "  hi " is sent as "hi".
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    const auto send = [this, trimmed](const ContactModel& contact, MessageSender::Done done) {
        _sender.requestTextMessage(contact, trimmed, this, std::move(done));
    };
    return _begin(SendRefusal::messageNotStored, send, &ChatInputController::textSendFinished);
}

QString ChatInputController::payUnavailable() const
{
    // Being offline is told first, even when the floors lag as well.
    if (!_connected)
        return _translate(QStringLiteral("pay_unavailable_offline"));
    if (_catchingUp)
        return _translate(QStringLiteral("pay_unavailable_catching_up"));
    return QString();
}

void ChatInputController::setConnection(bool connected, qint64 currentFloor, qint64 announcedFloor)
{
    // Floor 99 of 100 is catching up; 100 of 100, or a floor ahead of the announced one, is not.
    // Moving from 98 to 99 of 100 changes neither flag and so emits nothing.
    const bool catchingUp = currentFloor < announcedFloor;
    if (connected == _connected && catchingUp == _catchingUp)
        return;
    _connected = connected;
    _catchingUp = catchingUp;
    Q_EMIT payUnavailableChanged();
}

// Retry and discard act on an item already queued and bypass _begin, so they work while another
// send is out and emit no finished signal.
void ChatInputController::retry(qint64 queueId) { _sender.retrySend(queueId); }

void ChatInputController::discard(qint64 queueId) { _sender.discardSend(queueId); }

bool ChatInputController::pay(qint64 units, int count)
{
    if (const QString why = payUnavailable(); !why.isEmpty()) {
        Q_EMIT notice(why);
        return false;
    }
    const auto send = [this, units, count](const ContactModel& contact, MessageSender::Done done) {
        _sender.requestPayment(units, contact, count, this, std::move(done));
    };
    return _begin(SendRefusal::paymentNotStored, send, &ChatInputController::paymentSendFinished);
}

bool ChatInputController::sendAttachment(const QByteArray& bytes, const QString& name, const QString& mimeType)
{
    const auto send = [this, bytes, name, mimeType](const ContactModel& contact, MessageSender::Done done) {
        _sender.requestFileAttachment(contact, bytes, name, mimeType, this, std::move(done));
    };
    return _begin(SendRefusal::messageNotStored, send, &ChatInputController::attachmentSendFinished);
}

bool ChatInputController::_sendLocalFile(const QString& path, bool nameInTooBig)
{
    // Refused before reading: a file of 24 MiB is not read for nothing.
    if (_refusedWhileBusy())
        return false;
    const QString name = QFileInfo(path).fileName();
    QByteArray bytes;
    const AttachmentSafety::ReadResult read = AttachmentSafety::readForSending(path, &bytes);
    if (read.outcome == AttachmentSafety::ReadResult::Outcome::tooBig) {
        const QString text = _translate(QStringLiteral("attachment_too_big"));
        Q_EMIT notice(nameInTooBig ? text + QStringLiteral(": ") + name : text);
        return false;
    }
    if (read.outcome == AttachmentSafety::ReadResult::Outcome::unreadable) {
        Q_EMIT notice(_translate(QStringLiteral("attachment_unreadable")) + read.error);
        return false;
    }
    // The media type comes from the name's extension, not from the bytes read.
    return sendAttachment(bytes, name, AttachmentSafety::mediaTypeForExtension(AttachmentSafety::extensionOf(name)));
}

bool ChatInputController::sendFile(const QUrl& url)
{
    if (!url.isLocalFile() || url.toLocalFile().isEmpty() || QFileInfo(url.toLocalFile()).isDir())
        return false;
    return _sendLocalFile(url.toLocalFile(), true);
}

bool ChatInputController::sendDropped(const QList<QUrl>& urls)
{
    // A web link followed by a.txt and b.txt sends a.txt; later URLs are not looked at.
    for (const QUrl& url : urls)
        if (url.isLocalFile())
            return sendFile(url);
    return false;
}

bool ChatInputController::sendPasted(const QUrl& file, const QByteArray& picture, const QString& name)
{
    // A file URL takes precedence over the picture, and one that is not local ends the paste
    // without falling back to it.
    if (!file.isEmpty()) {
        if (!file.isLocalFile() || file.toLocalFile().isEmpty())
            return false;
        return _sendLocalFile(file.toLocalFile(), false);
    }
    if (picture.isEmpty())
        return false;
    // Asked before the size check, so a busy chat is reported as busy even for a picture that is
    // too big.
    if (_refusedWhileBusy())
        return false;
    if (picture.size() > AttachmentSafety::maxSendBytes) {
        Q_EMIT notice(_translate(QStringLiteral("attachment_too_big")));
        return false;
    }
    return sendAttachment(picture, name, AttachmentSafety::mediaTypeForExtension(AttachmentSafety::extensionOf(name)));
}
