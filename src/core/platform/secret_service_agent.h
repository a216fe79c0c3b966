#pragma once
// The freedesktop Secret Service on the session bus, asked directly for what the keyring library
// does not tell: whether the default collection exists and is locked, and when that changes. It
// also shows the service's own unlock prompt for that collection and reports how it ended.
//
// Lives on the keyring thread (see QtKeychainSecretStore); every blocking call is bounded by the
// time-out it is given. Never reads or writes a secret.

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

class QDBusServiceWatcher;

class SecretServiceAgent : public QObject
{
    Q_OBJECT

public:
    enum class State {
        Open,         // the default collection exists and is unlocked
        Locked,       // the default collection exists and is locked
        NoCollection, // the service answers but has no default collection yet
        NoService,    // nobody provides the service on the session bus
        Failed,       // the service did not answer in time, or answered with an error
    };

    explicit SecretServiceAgent(QObject* parent = nullptr);

    // Asks the service, each call waiting at most `timeoutMs`.
    State state(int timeoutMs);

Q_SIGNALS:
    // The default collection may have been locked, unlocked, created, or the service came or went.
    void changed();
    // The end of an unlock started by unlock(): true when the collection is open now.
    void unlockFinished(bool open);

public Q_SLOTS:
    // Starts watching for changed(); once is enough, later calls do nothing.
    void watch();
    // Unlocks the default collection, showing the service's prompt when it needs one. No time-out
    // once the prompt is shown: it ends when the user answers it or the service goes away.
    void unlock();

private Q_SLOTS:
    void _onCollectionChanged(const QDBusObjectPath& path);
    void _onPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
    void _onPromptCompleted(bool dismissed, const QDBusVariant& result, const QDBusMessage& message);
    void _onServiceGone();

private:
    void _finishPrompt(const QString& path, bool open);

    bool _watching = false;
    QDBusServiceWatcher* _serviceWatcher = nullptr;
    QSet<QString> _openPrompts;
};
