#pragma once
// A headless correspondent for demos and tests: answers every text it receives by echoing it,
// every payment with a thank-you text and every file with a short acknowledgement. It is an
// ordinary user of the program's own parts: the sync client brings its records in, the message
// service sends its answers, paid from its own money like anyone else's.
//
// Each received output is answered once: the ids of answered outputs are kept in a state file,
// so a restart (or a fork that brings the same output back under a new row) answers nothing
// twice. Answers that cannot go out yet (no key of the sender, no payable money, another send
// running, the client still catching up with announced floors, the outbox not yet drained) wait
// in order and are tried
// again when data or floors change.
//
// To answer several people without waiting five floors for its own change each time, the bot
// splits its money into small outputs (a payment to itself in slices) when few are left.

#include "core/crypto/account_model.h"
#include "core/models/record_model.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>

class AppDatabase;
class MessageService;
class SecurityService;
class TovinClient;

class EchoBot : public QObject
{
    Q_OBJECT

public:
    struct Config
    {
        int scanDelayMs = 50;          // coalesces bursts of data changes into one scan
        qint64 sliceValue = 40'000'000; // $0.04: enough for one text answer
        int maxSlices = 40;
        int minFreeOutputs = 3;        // split when fewer payable outputs than this can pay a text
        int maxOutbox = 2;             // answers waiting in the outbox before the bot waits
    };

    // db, security, client and messages must outlive the bot. stateFile keeps the answered ids.
    EchoBot(AppDatabase& db, SecurityService& security, TovinClient& client,
            MessageService& messages, QString stateFile, Config config, QObject* parent = nullptr);
    EchoBot(AppDatabase& db, SecurityService& security, TovinClient& client,
            MessageService& messages, QString stateFile, QObject* parent = nullptr);
    ~EchoBot() override;

    // Loads the answered ids, listens to the client and looks at what is already stored.
    void start();

    qint64 repliesSent() const { return _repliesSent; }
    int waitingReplies() const { return int(_waiting.size()); }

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
    void _splitMoneyIfLow(const AccountModel& account);
    void _markAnswered(const QByteArray& txid);

    AppDatabase& _db;
    SecurityService& _security;
    TovinClient& _client;
    MessageService& _messages;
    QString _stateFile;
    Config _config;
    QSet<QByteArray> _answered;
    QSet<QByteArray> _queued;
    QList<Reply> _waiting;
    QSet<QByteArray> _looked; // every received output already looked at, answerable or not
    qint64 _repliesSent = 0;
    qint64 _lastSplitFloor = -1000;
    bool _scanScheduled = false;
};
