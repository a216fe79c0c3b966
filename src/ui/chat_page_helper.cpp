/*
 * Connects one chat page to one contact's session. Setting the contact address drives everything:
 * it is checked, the session is opened through the published context, and the title and avatar are
 * derived before QML is told. Later reads of the contact go through the session to what is stored,
 * and saves go the same way and then refresh the title. Without a session the getters still work
 * with fallback values, while saving returns an error text.
 */
#include "chat_page_helper.h"

#include "core/crypto/base58.h"
#include "core/services/message_service.h"
#include "core/state/app_context.h"
#include "log_ui.h"

#include <QJSEngine>
#include <QLoggingCategory>

ChatPageHelper::ChatPageHelper(QObject* parent) : QObject(parent) {}

ChatPageHelper::~ChatPageHelper() = default;

void ChatPageHelper::setContactAddress(const QVariant& address)
{
    // Only an open session locks the address; after an input that was refused, another one may
    // still be set.
    if (_session || !address.isValid())
        return; // one page, one contact
    _addressInput = address;
    QByteArray bytes;
    if (address.typeId() == QMetaType::QByteArray) {
        bytes = address.toByteArray();
    } else {
        const QString text = address.toString().trimmed();
        // Text that fails to decode leaves bytes empty, and the length check below then refuses it
        // like any other wrong size.
        if (const auto decoded = Base58::decodeWithCheck(text))
            bytes = *decoded;
    }
    if (bytes.size() != 32) {
        qCWarning(lcUi) << "a chat page was opened without a valid contact address";
        Q_EMIT contactChanged();
        return;
    }
    _address = bytes;
    _addressText = Base58::encodeWithCheck(_address);
    // A last byte of 0xA7 gives 7, so the index is always in 0..15.
    _avatarIndex = static_cast<quint8>(_address.back()) & 0x0F;
    if (AppContext* context = AppContext::published())
        _session = context->openChat(_address);
    else
        qCCritical(lcUi) << "no app context published; the chat cannot load";
    // Has to come after openChat, because the stored contact is read through the session; without
    // one the title falls back to the address text.
    const std::optional<ContactModel> stored = _storedContact();
    _title = titleFor(_addressText, stored ? stored->tag : QString());
    // Ownership is settled before providerChanged, since QML may fetch these pointers as soon as
    // the signal arrives.
    if (_session) {
        // The page only borrows them: they go with the session.
        QJSEngine::setObjectOwnership(&_session->provider(), QJSEngine::CppOwnership);
        QJSEngine::setObjectOwnership(&_session->input(), QJSEngine::CppOwnership);
        QJSEngine::setObjectOwnership(&_session->search(), QJSEngine::CppOwnership);
        Q_EMIT providerChanged();
    }
    Q_EMIT contactChanged();
    Q_EMIT titleChanged();
    Q_EMIT storedContactChanged();
}

double ChatPageHelper::fileSendCost() const
{
    // With no session it cannot be known whether this is the chat with oneself, so the general
    // file cost is given.
    return _session ? static_cast<double>(_session->fileSendCost()) : static_cast<double>(MessageService::fileCost);
}

std::optional<ContactModel> ChatPageHelper::_storedContact() const
{
    return _session ? _session->storedContact() : std::nullopt;
}

QVariantMap ChatPageHelper::contact() const
{
    QVariantMap map;
    if (_address.size() != 32)
        return map;
    ContactModel fallback;
    fallback.address = _address;
    // A contact that is not stored still gives a full map: its address, with the model's defaults
    // for the rest.
    const ContactModel c = _storedContact().value_or(fallback);
    map.insert(QStringLiteral("address"), c.address);
    map.insert(QStringLiteral("addressText"), _addressText);
    map.insert(QStringLiteral("tag"), c.tag);
    map.insert(QStringLiteral("icon"), c.icon);
    map.insert(QStringLiteral("importance"), c.importance);
    map.insert(QStringLiteral("notifyText"), c.notifyText.value_or(QString()));
    map.insert(QStringLiteral("groupId"), c.groupid);
    map.insert(QStringLiteral("stamp"), c.stamp);
    map.insert(QStringLiteral("lastSeen"), c.lastseen);
    map.insert(QStringLiteral("lastTime"), c.lasttime);
    map.insert(QStringLiteral("hasPublicKey"), c.publickey.has_value());
    map.insert(QStringLiteral("avatarIndex"), _avatarIndex);
    return map;
}

QString ChatPageHelper::saveContactOptions(const QString& tag, qint64 icon, qint64 importance,
                                           const QString& notifyText, qint64 groupId)
{
    if (!_session)
        return QStringLiteral("No contact to store");
    // A failed save returns here, before the title changes or any signal is sent.
    if (const QString error = _session->saveContactOptions(tag, icon, importance, notifyText, groupId);
        !error.isEmpty())
        return error;
    // This page's title shows the new remark at once.
    const QString title = titleFor(_addressText, tag.trimmed());
    // The remark is trimmed for the title, so a remark of spaces only shows the address characters
    // again.
    if (title != _title) {
        _title = title;
        Q_EMIT titleChanged();
    }
    Q_EMIT storedContactChanged();
    return QString();
}

QString ChatPageHelper::saveContact(const QVariantMap& contact)
{
    // Keys absent from the given map are filled from the stored contact, so a map with only "tag"
    // changes the remark and writes the other options back as they were.
    const QVariantMap stored = this->contact();
    const auto value = [&](const char* key) {
        const QString k = QString::fromLatin1(key);
        return contact.contains(k) ? contact.value(k) : stored.value(k);
    };
    // Both spellings of the key are accepted, "groupId" first; the stored group is used only when
    // neither gives a value.
    QVariant group = contact.contains(QStringLiteral("groupId")) ? contact.value(QStringLiteral("groupId"))
                                                                 : contact.value(QStringLiteral("groupid"));
    if (!group.isValid())
        group = stored.value(QStringLiteral("groupId"));
    return saveContactOptions(value("tag").toString(), value("icon").toLongLong(), value("importance").toLongLong(),
                              value("notifyText").toString(), group.toLongLong());
}

QString ChatPageHelper::titleFor(const QString& addressText, const QString& tag)
{
    // "ABcdefGH" without a remark gives "cdef".
    return tag.isEmpty() ? addressText.mid(2, 4) : tag;
}

void ChatPageHelper::dispose()
{
    // The session is closed but not released, so the provider, input and search pointers QML holds
    // stay valid until the helper is destroyed.
    if (_session)
        _session->close();
}
