#pragma once
// One open chat: the list of its messages (ChatProvider, which reads and pages the conversation
// through its ChatHistory), its input bar (ChatInputController), its search (ChatSearch) and the
// contact's stored options. AppContext::openChat makes it for the page that shows the chat, and
// it lives as long as that page. Until close() it follows the engine (rows that arrived, the
// send queue's items), the connection (whether paying is offered) and the program's language
// (the day headers); nothing else wires a chat.
//
// Lives on the UI thread.

#include "core/models/contact_model.h"

#include <QByteArray>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class AppDatabase;
class ChatInputController;
class ChatProvider;
class ChatSearch;
class ContactsProvider;
class Language;
class SecurityService;
class SyncEngine;
class SyncStatus;

class ChatSession : public QObject
{
    Q_OBJECT

public:
    // The chat with the 32-byte `contact`; sends go to `engine`. Everything passed in must
    // outlive the session.
    ChatSession(AppDatabase& db, SecurityService& security, SyncEngine& engine, SyncStatus& status, Language& language,
                ContactsProvider& contacts, QByteArray contact, QObject* parent = nullptr);
    // Closes it first.
    ~ChatSession() override;

    const QByteArray& contactAddress() const { return _contact; }
    ChatProvider& provider() const { return *_provider; }
    ChatInputController& input() const { return *_input; }
    ChatSearch& search() const { return *_search; }

    // The contact as stored now; none without a stored row, or when it could not be read (the
    // notice says why).
    std::optional<ContactModel> storedContact() const;
    // Stores the option dialog's result: remark (trimmed), icon, importance and notification
    // text in one statement, then the group; the contacts list shows it at once. Gives "" or
    // the failure in the program's language.
    QString saveContactOptions(const QString& tag, qint64 icon, qint64 importance, const QString& notifyText,
                               qint64 groupId);
    // What sending a file in this chat costs the user (units): less in the chat with oneself.
    qint64 fileSendCost() const;

    // The page closes: the chat stops following what it followed, a running search ends, the
    // unsent text is stored and the provider stores lastseen and stops. The parts stay (the
    // page may still hold them) until the session goes. Closing again does nothing.
    void close();
    bool closed() const { return _closed; }

private:
    void _follow(SyncEngine& engine, SyncStatus& status);

    AppDatabase& _db;
    SecurityService& _security;
    Language& _language;
    ContactsProvider& _contacts;
    const QByteArray _contact;
    // In this order: the input and the search use the provider, so they go before it.
    std::unique_ptr<ChatProvider> _provider;
    std::unique_ptr<ChatInputController> _input;
    std::unique_ptr<ChatSearch> _search;
    QList<QMetaObject::Connection> _links;
    bool _closed = false;
};
