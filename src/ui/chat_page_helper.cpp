#include "chat_page_helper.h"

#include "core/crypto/base58.h"
#include "core/crypto/security_service.h"
#include "core/database/app_database.h"
#include "core/database/contact_dao.h"
#include "core/services/message_service.h"
#include "core/services/sync_engine.h"
#include "core/state/action_guard.h"
#include "core/state/app_context.h"
#include "core/state/contacts_provider.h"
#include "core/state/language.h"
#include "core/state/sync_status.h"
#include "log_ui.h"

#include <QJSEngine>
#include <QLoggingCategory>

ChatPageHelper::ChatPageHelper(QObject* parent) : QObject(parent)
{
}

ChatPageHelper::~ChatPageHelper()
{
    dispose();
}

void ChatPageHelper::setContactAddress(const QVariant& address)
{
    if (_provider || !address.isValid())
        return; // one page, one contact
    _addressInput = address;
    QByteArray bytes;
    if (address.typeId() == QMetaType::QByteArray) {
        bytes = address.toByteArray();
    } else {
        const QString text = address.toString().trimmed();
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
    _avatarIndex = static_cast<quint8>(_address.back()) & 0x0F;
    const std::optional<ContactModel> stored = _storedContact();
    _title = titleFor(_addressText, stored ? stored->tag : QString());
    _open();
    Q_EMIT contactChanged();
    Q_EMIT titleChanged();
    Q_EMIT storedContactChanged();
}

void ChatPageHelper::_open()
{
    AppContext* context = AppContext::published();
    if (!context) {
        qCCritical(lcUi) << "no app context published; the chat cannot load";
        return;
    }
    _provider = std::make_unique<ChatProvider>(context->database(), context->securityService(), _address);
    QJSEngine::setObjectOwnership(_provider.get(), QJSEngine::CppOwnership);
    // Sends run on the engine's thread, beside its ledger writes.
    Language* language = &context->language();
    _input = std::make_unique<ChatInputController>(context->database(), context->syncEngine(), *_provider,
                                                   [language](const QString& key) { return language->tr(key); });
    QJSEngine::setObjectOwnership(_input.get(), QJSEngine::CppOwnership);
    _search = std::make_unique<ChatSearch>(context->database(), context->securityService(), *_provider);
    QJSEngine::setObjectOwnership(_search.get(), QJSEngine::CppOwnership);
    // Day headers in the program's language, following it when it changes.
    _provider->setLanguage(language->locale());
    connect(language, &Language::localeChanged, _provider.get(),
            [language, provider = _provider.get()] { provider->setLanguage(language->locale()); });
    _dataChanged = connect(&context->syncEngine(), &SyncEngine::onDataChanged, _provider.get(),
                           &ChatProvider::_pollNewMessages, Qt::QueuedConnection);
    const QByteArray address = _address;
    ChatProvider* provider = _provider.get();
    _queueChanged = connect(&context->syncEngine(), &SyncEngine::sendQueueChanged, provider,
                            [provider, address](const QByteArray& contact) {
                                if (contact == address)
                                    provider->_reloadQueue();
                            });
    // Payments are built at once: the pay button says why it is off while offline or behind.
    SyncStatus* status = &context->syncStatus();
    ChatInputController* input = _input.get();
    auto connection = [status, input] {
        input->setConnection(status->status() == ConnectionStatus::connected, status->currentFloor(),
                             status->announcedFloor());
    };
    connection();
    connect(status, &SyncStatus::statusChanged, input, connection);
    connect(status, &SyncStatus::currentFloorChanged, input, connection);
    connect(status, &SyncStatus::announcedFloorChanged, input, connection);
    Q_EMIT providerChanged();
}

double ChatPageHelper::fileSendCost() const
{
    AppContext* context = AppContext::published();
    const auto account = context ? context->securityService().currentAccount() : std::nullopt;
    const bool self = account && account->addressHash == _address;
    return static_cast<double>(self ? MessageService::fileCostToSelf : MessageService::fileCost);
}

std::optional<ContactModel> ChatPageHelper::_storedContact() const
{
    AppContext* context = AppContext::published();
    if (!context || _address.size() != 32)
        return std::nullopt;
    // Without the stored row the page shows the address and the option dialog the defaults;
    // the notice says why.
    const auto read = ActionGuard::run("failure_read_contact", [&] {
        return context->database().contactDao().getContact(_address);
    });
    return read.value_or(std::nullopt);
}

QVariantMap ChatPageHelper::contact() const
{
    QVariantMap map;
    if (_address.size() != 32)
        return map;
    ContactModel fallback;
    fallback.address = _address;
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
    AppContext* context = AppContext::published();
    if (!context || _address.size() != 32)
        return QStringLiteral("No contact to store");
    try {
        ContactDao& dao = context->database().contactDao();
        dao.setContact3(_address, tag.trimmed(), icon, importance, notifyText.trimmed());
        dao.setGroupId(_address, groupId);
    } catch (const std::exception& e) {
        qCWarning(lcUi) << "storing contact options failed:" << e.what();
        return QStringLiteral("Could not store the contact: ") + QString::fromUtf8(e.what());
    }
    // The contacts list and this page's title show the new remark at once.
    context->contactsProvider().scheduleReload();
    const QString title = titleFor(_addressText, tag.trimmed());
    if (title != _title) {
        _title = title;
        Q_EMIT titleChanged();
    }
    Q_EMIT storedContactChanged();
    return QString();
}

QString ChatPageHelper::saveContact(const QVariantMap& contact)
{
    const QVariantMap stored = this->contact();
    const auto value = [&](const char* key) {
        const QString k = QString::fromLatin1(key);
        return contact.contains(k) ? contact.value(k) : stored.value(k);
    };
    QVariant group = contact.contains(QStringLiteral("groupId")) ? contact.value(QStringLiteral("groupId"))
                                                                 : contact.value(QStringLiteral("groupid"));
    if (!group.isValid())
        group = stored.value(QStringLiteral("groupId"));
    return saveContactOptions(value("tag").toString(), value("icon").toLongLong(),
                              value("importance").toLongLong(), value("notifyText").toString(),
                              group.toLongLong());
}

QString ChatPageHelper::titleFor(const QString& addressText, const QString& tag)
{
    return tag.isEmpty() ? addressText.mid(2, 4) : tag;
}

void ChatPageHelper::dispose()
{
    if (!_provider)
        return;
    disconnect(_dataChanged);
    disconnect(_queueChanged);
    if (_search)
        _search->close();
    // Leaving the chat keeps what was typed in it.
    _input->saveDraft();
    _provider->dispose();
}
