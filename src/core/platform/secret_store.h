#pragma once
// A small named-secret store (the desktop keyring, or a double in tests). Every call is bounded
// by a time-out; a store that does not answer in time counts as failed.

#include <QByteArray>
#include <QString>
#include <optional>

class SecretStore
{
public:
    virtual ~SecretStore() = default;
    // True when stored.
    virtual bool write(const QString& name, const QByteArray& secret) = 0;
    // The secret, or none when absent or the store fails.
    virtual std::optional<QByteArray> read(const QString& name) = 0;
    // True when removed (or already absent).
    virtual bool remove(const QString& name) = 0;
};
