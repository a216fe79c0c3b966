#pragma once
// QML type `ChatPageHelper`: what one chat page needs from C++. Given the contact's address (the
// 32 bytes, or its address text), it opens the chat's session with the published context
// (AppContext::openChat, which builds and wires it) and shows its provider, input and search to
// QML, with the contact's title, address text and avatar, and storing the contact's options. The
// session lives exactly as long as the helper (the page); dispose() closes it early.

#include "core/models/contact_model.h"
#include "core/state/chat_input_controller.h"
#include "core/state/chat_provider.h"
#include "core/state/chat_search.h"
#include "core/state/chat_session.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqml.h>
#include <memory>

// Makes ChatProvider's and ChatInputController's properties known to QML (they are only ever
// made by the helper).
struct ChatProviderForeign
{
    Q_GADGET
    QML_FOREIGN(ChatProvider)
    QML_NAMED_ELEMENT(ChatProvider)
    QML_UNCREATABLE("made by the chat page")
};

struct ChatSearchForeign
{
    Q_GADGET
    QML_FOREIGN(ChatSearch)
    QML_NAMED_ELEMENT(ChatSearch)
    QML_UNCREATABLE("made by the chat page")
};

struct ChatInputControllerForeign
{
    Q_GADGET
    QML_FOREIGN(ChatInputController)
    QML_NAMED_ELEMENT(ChatInputController)
    QML_UNCREATABLE("made by the chat page")
};

class ChatPageHelper : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The contact: its 32 address bytes, or its Base58Check address text. Set once.
    Q_PROPERTY(QVariant contactAddress READ contactAddress WRITE setContactAddress NOTIFY contactChanged)
    Q_PROPERTY(ChatProvider* provider READ provider NOTIFY providerChanged)
    // The input bar's sends, made with the provider.
    Q_PROPERTY(ChatInputController* input READ input NOTIFY providerChanged)
    // Finding words in the provider's conversation.
    Q_PROPERTY(ChatSearch* search READ search NOTIFY providerChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY contactChanged)
    Q_PROPERTY(QString addressText READ addressText NOTIFY contactChanged)
    // The remark, or the 4 characters at positions 2..5 of the address text when it is empty;
    // follows a remark saved from the page.
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    // The low four bits of the last address byte.
    Q_PROPERTY(int avatarIndex READ avatarIndex NOTIFY contactChanged)
    // The contact as stored now, by ContactsProvider's role names (address, addressText, tag,
    // icon, importance, notifyText, groupId, ...), for the option dialog.
    Q_PROPERTY(QVariantMap contact READ contact NOTIFY storedContactChanged)
    // What sending a file in this chat costs the user (units; a number QML reads as it is): less
    // in the chat with oneself.
    Q_PROPERTY(double fileSendCost READ fileSendCost NOTIFY contactChanged)

public:
    explicit ChatPageHelper(QObject* parent = nullptr);
    ~ChatPageHelper() override;

    QVariant contactAddress() const { return _addressInput; }
    void setContactAddress(const QVariant& address);
    ChatProvider* provider() const { return _session ? &_session->provider() : nullptr; }
    ChatInputController* input() const { return _session ? &_session->input() : nullptr; }
    ChatSearch* search() const { return _session ? &_session->search() : nullptr; }
    bool valid() const { return _address.size() == 32; }
    QString addressText() const { return _addressText; }
    QString title() const { return _title; }
    double fileSendCost() const;
    int avatarIndex() const { return _avatarIndex; }
    QVariantMap contact() const;

    // Stores the option dialog's result: remark (trimmed), icon, importance and notification
    // text in one statement, then the group. Gives "" or an English failure text.
    Q_INVOKABLE QString saveContactOptions(const QString& tag, qint64 icon, qint64 importance,
                                           const QString& notifyText, qint64 groupId);
    // The same from a map with the contact's role names (what the option dialog gives back).
    Q_INVOKABLE QString saveContact(const QVariantMap& contact);

    // The chat title of an address text and remark (used by the page and its tests).
    Q_INVOKABLE static QString titleFor(const QString& addressText, const QString& tag);
    // Closes the session (the provider stores lastseen); the page calls it when it closes.
    Q_INVOKABLE void dispose();

Q_SIGNALS:
    void contactChanged();
    void titleChanged();
    void providerChanged();
    void storedContactChanged();

private:
    std::optional<ContactModel> _storedContact() const;

    QVariant _addressInput;
    QByteArray _address;
    QString _addressText;
    QString _title;
    int _avatarIndex = 0;
    std::unique_ptr<ChatSession> _session;
};
