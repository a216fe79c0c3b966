#pragma once
// Protection of the stored private key by the operating system's per-user secret service.
// SecurityService hex-encodes what protect() gives and stores it; on reading it tells plain,
// protected and garbage values apart by their first bytes (classify) before asking unprotect().
// Backends: PlainKeyProtection (no protection), KeychainKeyProtection (desktop keyring through
// QtKeychain), DpapiKeyProtection (Windows). Every call into an OS service is bounded by a
// time-out, so a keyring that never answers cannot hang the program.

#include <QByteArray>
#include <memory>
#include <optional>

class KeyProtection
{
public:
    // What a stored blob (after hex decoding) is, judged by its first bytes.
    enum class StoredKind {
        Plain,          // a PKCS#8 DER (30 82 ...), not protected
        KeychainSealed, // sealed by KeychainKeyProtection (starts with keychainMagic)
        Dpapi,          // a Windows DPAPI blob (its fixed version and provider header)
        Unknown,        // none of these: not a key this program wrote
    };

    // "OSTRELK1": the header of a keyring-sealed blob.
    static constexpr char keychainMagic[] = "OSTRELK1";
    static constexpr int keychainMagicSize = 8;
    // dwVersion 1 and the provider GUID df9d8cd0-1501-11d1-8c7a-00c04fc297eb, as every DPAPI blob begins.
    static const QByteArray& dpapiHeader();

    static StoredKind classify(const QByteArray& blob);

    virtual ~KeyProtection() = default;

    // The protected form of `secret`, or none when this backend cannot protect right now (no
    // keyring answers, the plain backend): the caller then stores the plain form and reports
    // the key as unprotected. Never throws.
    virtual std::optional<QByteArray> protect(const QByteArray& secret) = 0;

    // The secret inside a blob that classify() did not call Plain or Unknown; none when this
    // backend cannot open it (a blob of another platform, keyring gone, another user's data).
    // Never throws.
    virtual std::optional<QByteArray> unprotect(const QByteArray& blob) = 0;

    // Lets go of whatever outside secret `blob` depends on (a keyring entry), after the blob was
    // replaced or deleted. Best effort; never throws.
    virtual void discard(const QByteArray& blob) { (void)blob; }

    // The backend of this platform: DPAPI on Windows, the keyring elsewhere.
    static std::unique_ptr<KeyProtection> createDefault();
};
