#pragma once
// What the input bar of one chat does when the user sends: reads a picked, dropped or pasted
// file (with the size limit checked before reading), sends texts, attachments and payments to
// the contact, keeps the chat busy while one of them is out, and says whether paying is offered.
// Failures found here come out translated as `notice`; the outcome of a send comes as its
// finished signal, in the words of refusalText ("" when it was queued).
//
// It also keeps the chat's unsent text (the draft) in the user's database: written a moment after
// the typing stops, and at once when the chat is left, so the disk is not written per keystroke.
//
// Sends run where the sender lives (the sync engine's thread) and never wait for it; only one of
// this chat's sends is out at a time, so two transactions never race for the same records.

#include "core/services/message_sender.h"
#include "core/services/send_refusal.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <functional>

class AppDatabase;
class ChatProvider;

class ChatInputController : public QObject
{
    Q_OBJECT
    // True from the start of a send until its finished signal.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // Why paying is not offered now (offline, catching up), translated; "" when it is.
    Q_PROPERTY(QString payUnavailable READ payUnavailable NOTIFY payUnavailableChanged)
    // The unsent text of this chat as last given to setDraft (at first: as stored).
    Q_PROPERTY(QString draft READ draft NOTIFY draftChanged)

public:
    // The text of a strings-table key in the user's language.
    using Translate = std::function<QString(const QString& key)>;

    // Paying is offered from this payable balance on ($5.00).
    static constexpr qint64 payThreshold = 5'000'000'000;
    // How long the typing must rest before the draft is written.
    static constexpr int draftDelayMs = 1500;

    // db, sender and chat must outlive the controller; after a queued send `chat` looks for the
    // new rows at once.
    ChatInputController(AppDatabase& db, MessageSender& sender, ChatProvider& chat, Translate translate,
                        QObject* parent = nullptr);
    // Writes a draft still waiting.
    ~ChatInputController() override;

    bool busy() const { return _busy; }
    QString draft() const { return _draft; }

    // The field's text as the user edits it; written after draftDelayMs without a change.
    Q_INVOKABLE void setDraft(const QString& text);
    // Writes a draft still waiting now (the chat is left, the program ends). A failure is
    // reported as a notice of the window.
    Q_INVOKABLE void saveDraft();
    // Whether a draft still waits to be written.
    bool draftPending() const { return _draftTimer.isActive(); }

    Q_INVOKABLE static bool offersPayment(qint64 payableBalance);

    // Each gives true when a send was started. Nothing is started for a blank text or for a
    // URL that names no local file; a refusal the user should see (busy, a file too big or
    // unreadable) comes as notice.
    Q_INVOKABLE bool sendText(const QString& text);
    Q_INVOKABLE bool sendFile(const QUrl& url);
    // Files dropped onto the chat: the first local one is sent.
    Q_INVOKABLE bool sendDropped(const QList<QUrl>& urls);
    // A paste: a file copied in a file manager, or else a picture already encoded.
    Q_INVOKABLE bool sendPasted(const QUrl& file, const QByteArray& picture, const QString& name);
    Q_INVOKABLE bool pay(qint64 units, int count);
    // The bubble's buttons of a send that was not delivered.
    Q_INVOKABLE void retry(qint64 queueId);
    Q_INVOKABLE void discard(qint64 queueId);

    QString payUnavailable() const;
    // What the connection is like: payments are built at once, so they need a connection that
    // is level with the announced floor (records spent by floors not yet seen are refused).
    Q_INVOKABLE void setConnection(bool connected, qint64 currentFloor, qint64 announcedFloor);
    // An attachment already in memory, with its media type.
    bool sendAttachment(const QByteArray& bytes, const QString& name, const QString& mimeType);

Q_SIGNALS:
    void busyChanged();
    void payUnavailableChanged();
    void draftChanged();
    void notice(const QString& text);
    // "" when the send was queued, else the refusal's text.
    void textSendFinished(const QString& error);
    void paymentSendFinished(const QString& error);
    void attachmentSendFinished(const QString& error);

private:
    // Reads the file and sends it; `nameInTooBig` adds the file's name to that notice.
    bool _sendLocalFile(const QString& path, bool nameInTooBig);
    // The common part of the three sends: refuses while one is out, reads the contact, starts
    // `send` and reports its outcome through `finished`; a failing read of the contact is told
    // as `notStored`.
    bool _begin(SendRefusal notStored, const std::function<void(const ContactModel&, MessageSender::Done)>& send,
                void (ChatInputController::*finished)(const QString&));
    bool _refusedWhileBusy();
    void _setBusy(bool busy);
    void _forgetDraft();

    AppDatabase& _db;
    MessageSender& _sender;
    ChatProvider& _chat;
    Translate _translate;
    bool _busy = false;
    bool _connected = true;
    bool _catchingUp = false;
    QString _draft;
    QString _storedDraft;
    QTimer _draftTimer;
};
