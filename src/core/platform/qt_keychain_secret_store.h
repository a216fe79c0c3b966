#pragma once
// SecretStore over QtKeychain (Secret Service / KWallet / macOS Keychain). QtKeychain jobs are
// asynchronous; each call here runs its job in a local event loop with a time-out, because a
// keyring can wait forever (no service, a locked collection showing an unlock prompt).

#include "core/platform/secret_store.h"

class QtKeychainSecretStore : public SecretStore
{
public:
    explicit QtKeychainSecretStore(int timeoutMs = 5000, QString service = QStringLiteral("Ostrel"));

    bool write(const QString& name, const QByteArray& secret) override;
    std::optional<QByteArray> read(const QString& name) override;
    bool remove(const QString& name) override;

private:
    int _timeoutMs;
    QString _service;
};
