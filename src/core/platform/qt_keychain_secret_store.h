#pragma once
// SecretStore over QtKeychain (Secret Service / KWallet / macOS Keychain). QtKeychain jobs are
// asynchronous; each call here runs its job on one keyring thread and waits with a time-out,
// because a keyring can wait forever (no service, a locked collection showing an unlock prompt).
// On Linux the Secret Service is also asked directly whether its default collection is locked:
// a read then fails at once with Failure::Locked instead of prompting inside a bounded wait, and
// requestUnlock() shows the service's prompt without any time-out.

#include "core/platform/secret_store.h"

class QtKeychainSecretStore : public SecretStore
{
public:
    explicit QtKeychainSecretStore(int timeoutMs = 5000, QString service = QStringLiteral("Ostrel"));

    bool write(const QString& name, const QByteArray& secret) override;
    std::optional<QByteArray> read(const QString& name) override;
    bool remove(const QString& name) override;
    Failure lastFailure() const override { return _failure; }
    Access access() override;
    void requestUnlock(QObject* context, std::function<void(bool)> done) override;
    void watchAccess(QObject* context, std::function<void()> changed) override;

private:
    int _timeoutMs;
    QString _service;
    Failure _failure = Failure::None;
};
