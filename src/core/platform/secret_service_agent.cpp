/*
 * Talks to the Secret Service over the session bus with hand-built D-Bus messages, first resolving
 * the "default" alias to a collection path and then querying or unlocking that collection. The
 * query blocks and returns its answer directly, while an unlock reports its end through
 * unlockFinished, at once when no prompt is needed or later when the prompt completes, cannot be
 * shown or loses its service. Paths of prompts still awaiting an end are kept in one set, which
 * lets whichever of those events comes first settle the prompt. Signals from the service are
 * merged into a single changed() without details, so listeners have to ask for the state again.
 */
#include "core/platform/secret_service_agent.h"
#include "core/platform/log_crypto.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QLoggingCategory>

namespace {

const QString kService = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kCollectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
const QString kPromptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// A D-Bus answer of "nothing": no collection under the alias, no prompt needed.
const QString kNone = QStringLiteral("/");
// Unlocking returns at once (the prompt is a separate object); this only bounds a stuck service.
constexpr int kCallTimeoutMs = 5000;

// Separates "nobody owns the service name" from other errors. The difference matters to
// QtKeychainSecretStore::read(), which still tries the keyring library on NoService but gives up
// on Failed.
bool isAbsentError(const QString& name)
{
    return name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
        || name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

} // namespace

SecretServiceAgent::SecretServiceAgent(QObject* parent) : QObject(parent) {}

SecretServiceAgent::State SecretServiceAgent::state(int timeoutMs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return State::NoService;
    QDBusMessage alias =
        QDBusMessage::createMethodCall(kService, kServicePath, kServiceInterface, QStringLiteral("ReadAlias"));
    alias << QStringLiteral("default");
    // Each of the two blocking calls may use the full timeoutMs, so the whole can take twice that.
    // With the default store time-out of 5000 ms, serviceState() passes 2500 here and waits 5200
    // ms for both.
    const QDBusMessage aliasReply = bus.call(alias, QDBus::Block, timeoutMs);
    if (aliasReply.type() != QDBusMessage::ReplyMessage) {
        if (isAbsentError(aliasReply.errorName()))
            return State::NoService;
        qCInfo(lcCrypto) << "the keyring service did not say which collection is the default:"
                         << aliasReply.errorName();
        return State::Failed;
    }
    // value(0) yields an invalid variant when the reply has no arguments, which ends up as an
    // empty path and counts as NoCollection.
    const QString path = aliasReply.arguments().value(0).value<QDBusObjectPath>().path();
    if (path.isEmpty() || path == kNone)
        return State::NoCollection;

    QDBusMessage get = QDBusMessage::createMethodCall(kService, path, kProperties, QStringLiteral("Get"));
    get << kCollectionInterface << QStringLiteral("Locked");
    const QDBusMessage getReply = bus.call(get, QDBus::Block, timeoutMs);
    if (getReply.type() != QDBusMessage::ReplyMessage) {
        qCInfo(lcCrypto) << "the keyring service did not say whether it is locked:" << getReply.errorName();
        return State::Failed;
    }
    // Properties.Get wraps its result in a D-Bus variant, hence the two steps of unwrapping before
    // the bool.
    return getReply.arguments().value(0).value<QDBusVariant>().variant().toBool() ? State::Locked : State::Open;
}

void SecretServiceAgent::watch()
{
    // unlock() calls this every time; connecting again would deliver each serviceRegistered and
    // serviceUnregistered more than once.
    if (_watching)
        return;
    _watching = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.connect(kService, kServicePath, kServiceInterface, QStringLiteral("CollectionChanged"), this,
                SLOT(_onCollectionChanged(QDBusObjectPath)));
    bus.connect(kService, kServicePath, kServiceInterface, QStringLiteral("CollectionCreated"), this,
                SLOT(_onCollectionChanged(QDBusObjectPath)));
    // A collection's Locked property: services that announce it through the standard signal.
    bus.connect(kService, QString(), kProperties, QStringLiteral("PropertiesChanged"), this,
                SLOT(_onPropertiesChanged(QString, QVariantMap, QStringList)));
    _serviceWatcher = new QDBusServiceWatcher(kService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(_serviceWatcher, &QDBusServiceWatcher::serviceRegistered, this, &SecretServiceAgent::changed);
    connect(_serviceWatcher, &QDBusServiceWatcher::serviceUnregistered, this, &SecretServiceAgent::_onServiceGone);
}

void SecretServiceAgent::unlock()
{
    // The service watcher must be in place before a prompt opens: it is what ends the prompt if
    // the service disappears.
    watch();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        Q_EMIT unlockFinished(false);
        return;
    }
    QDBusMessage alias =
        QDBusMessage::createMethodCall(kService, kServicePath, kServiceInterface, QStringLiteral("ReadAlias"));
    alias << QStringLiteral("default");
    const QDBusMessage aliasReply = bus.call(alias, QDBus::Block, kCallTimeoutMs);
    // A failed call and an empty answer both become an empty path, so one test below covers them
    // and the missing collection.
    const QString collection = aliasReply.type() == QDBusMessage::ReplyMessage
        ? aliasReply.arguments().value(0).value<QDBusObjectPath>().path()
        : QString();
    if (collection.isEmpty() || collection == kNone) {
        Q_EMIT unlockFinished(false);
        return;
    }

    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kServicePath, kServiceInterface, QStringLiteral("Unlock"));
    call << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(collection)});
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    // The second argument, the prompt's path, is read below with at(1), which requires that it
    // exists.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) {
        qCInfo(lcCrypto) << "the keyring service refused to unlock:" << reply.errorName();
        Q_EMIT unlockFinished(false);
        return;
    }
    const QString prompt = reply.arguments().at(1).value<QDBusObjectPath>().path();
    if (prompt.isEmpty() || prompt == kNone) {
        Q_EMIT unlockFinished(true);
        return;
    }
    // The prompt reports its end by a signal: listen before asking for it to be shown.
    bus.connect(kService, prompt, kPromptInterface, QStringLiteral("Completed"), this,
                SLOT(_onPromptCompleted(bool, QDBusVariant, QDBusMessage)));
    // Recorded before the prompt is requested, because _finishPrompt() ignores paths that are not
    // in the set.
    _openPrompts.insert(prompt);
    qCInfo(lcCrypto) << "the keyring asks the user to unlock it";
    QDBusMessage show = QDBusMessage::createMethodCall(kService, prompt, kPromptInterface, QStringLiteral("Prompt"));
    show << QString();
    // Sent without blocking, so the keyring thread can serve other calls while the user types. The
    // time-out covers only the service's reply to Prompt, not the user's answer; a successful
    // reply therefore needs no action here.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(show, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, prompt] {
        watcher->deleteLater();
        if (watcher->isError()) {
            qCInfo(lcCrypto) << "the keyring's unlock prompt could not be shown:" << watcher->error().name();
            _finishPrompt(prompt, false);
        }
    });
}

void SecretServiceAgent::_onCollectionChanged(const QDBusObjectPath&) { Q_EMIT changed(); }

void SecretServiceAgent::_onPropertiesChanged(const QString& interface, const QVariantMap& changedProperties,
                                              const QStringList& invalidated)
{
    // The subscription names no object path, so property changes of other objects arrive too.
    // Locked may come with its new value or only be listed as invalidated, and either counts.
    if (interface == kCollectionInterface
        && (changedProperties.contains(QStringLiteral("Locked")) || invalidated.contains(QStringLiteral("Locked"))))
        Q_EMIT changed();
}

void SecretServiceAgent::_onPromptCompleted(bool dismissed, const QDBusVariant&, const QDBusMessage& message)
{
    // The signal's sender path is the prompt's own path, the same key that unlock() put in the
    // set.
    _finishPrompt(message.path(), !dismissed);
}

void SecretServiceAgent::_onServiceGone()
{
    // Iterates over a copy, since _finishPrompt() removes entries from _openPrompts.
    const QSet<QString> prompts = _openPrompts;
    for (const QString& prompt : prompts)
        _finishPrompt(prompt, false);
    Q_EMIT changed();
}

void SecretServiceAgent::_finishPrompt(const QString& path, bool open)
{
    // Only the first end of a prompt gets past this line: if Completed has already arrived, a
    // later loss of the service emits no second unlockFinished for it.
    if (!_openPrompts.remove(path))
        return;
    QDBusConnection::sessionBus().disconnect(kService, path, kPromptInterface, QStringLiteral("Completed"), this,
                                             SLOT(_onPromptCompleted(bool, QDBusVariant, QDBusMessage)));
    qCInfo(lcCrypto) << (open ? "the keyring was unlocked" : "the keyring's unlock prompt ended without unlocking");
    Q_EMIT unlockFinished(open);
}
