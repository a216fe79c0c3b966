#pragma once
// Keyring-backed protection: each protect() makes a random 256-bit wrapping key, keeps it in the
// SecretStore under a name derived from a random key id, and seals the secret with AES-256-GCM.
// Blob: "OSTRELK1" | key id (8) | nonce (12) | ciphertext | tag (16); the header bytes are the
// GCM additional data, so a changed header fails to open. A fresh key id per protect() means an
// old stored value stays readable until the caller has replaced it and calls discard().

#include "core/platform/key_protection.h"
#include "core/platform/secret_store.h"

#include <memory>

class KeychainKeyProtection : public KeyProtection
{
public:
    // Uses the desktop keyring (QtKeychain) with a time-out on every call.
    KeychainKeyProtection();
    explicit KeychainKeyProtection(std::unique_ptr<SecretStore> store);
    ~KeychainKeyProtection() override;

    std::optional<QByteArray> protect(const QByteArray& secret) override;
    std::optional<QByteArray> unprotect(const QByteArray& blob) override;
    void discard(const QByteArray& blob) override;
    OpenFailure lastOpenFailure() const override { return _openFailure; }
    bool readyToProtect() override;
    void requestUnlock(QObject* context, std::function<void(bool)> done) override;
    void watchAccess(QObject* context, std::function<void()> changed) override;

    // The store entry name for the key id inside a sealed blob; none when the blob is not one.
    static std::optional<QString> entryNameOf(const QByteArray& blob);

private:
    std::unique_ptr<SecretStore> _store;
    OpenFailure _openFailure = OpenFailure::None;
};
