#pragma once
// A headless correspondent for demos and tests: answers every text it receives by echoing it,
// every payment with a thank-you text and every file with a short acknowledgement. It is an
// ordinary user of the program's own parts: the sync client brings its records in, the message
// service builds its answers through the same send queue the program's own texts go through,
// paid from its own money like anyone else's.
//
// Each received output is answered once: the ids of answered outputs are kept in a state file,
// so a restart (or a fork that brings the same output back under a new row) answers nothing
// twice. An answer is handed to the queue as soon as the sender's key is known (until then the
// bot asks for it and answers others meanwhile); the queue stores it durably and builds it in
// order once the client is level and the money is payable, so answers written in quick
// succession wait for the change of the one before rather than failing. An answer the ledger
// did not take is sent again.

#include "core/crypto/account_model.h"
#include "core/models/record_model.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

class AppDatabase;
class MessageService;
class SecurityService;
class SendQueue;
class TovinClient;

class EchoBot : public QObject
{
    Q_OBJECT

public:
    struct Config
    {
        int scanDelayMs = 50;      // coalesces bursts of data changes into one scan
        int refusedRetryMs = 2000; // a refused answer is sent again after this pause
    };

    // db, security, client and messages must outlive the bot. stateFile keeps the answered ids.
    EchoBot(AppDatabase& db, SecurityService& security, TovinClient& client, MessageService& messages,
            QString stateFile, Config config, QObject* parent = nullptr);
    EchoBot(AppDatabase& db, SecurityService& security, TovinClient& client, MessageService& messages,
            QString stateFile, QObject* parent = nullptr);
    ~EchoBot() override;

    // Loads the answered ids, listens to the client and looks at what is already stored.
    void start();

    qint64 repliesSent() const { return _repliesSent; }
    // Answers not sent out yet: those waiting for a key and those the queue has yet to build.
    int waitingReplies() const;

    // The answer to one stored row, or none when the row is not to be answered (the bot's own
    // change or copy, a gift, a row it cannot read).
    static std::optional<QString> replyFor(const RecordModel& record, const AccountModel& account);

Q_SIGNALS:
    void replied(const QByteArray& contact, const QString& text);

private:
    struct Reply
    {
        QByteArray txid;
        QByteArray contact;
        QString text;
    };

    void _scheduleScan();
    void _scan();
    void _sendWaiting();
    void _markAnswered(const QByteArray& txid);
    void _writeState(const QByteArray& line);
    // Answers handed to the queue just before a stop that came before they were marked.
    void _settleIntents(const QHash<QByteArray, qint64>& intents);

    AppDatabase& _db;
    SecurityService& _security;
    TovinClient& _client;
    MessageService& _messages;
    QString _stateFile;
    Config _config;
    std::unique_ptr<SendQueue> _queue;
    QSet<QByteArray> _answered;
    QSet<QByteArray> _queued;
    QList<Reply> _waiting;
    QSet<QByteArray> _looked; // every received output already looked at, answerable or not
    qint64 _repliesSent = 0;
    bool _scanScheduled = false;
    QHash<qint64, qint64> _retriedAt; // refused items: when their pause before a retry began
};
