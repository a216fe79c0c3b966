#pragma once
// Protection of the stored private key by the operating system's per-user secret service.
// SecurityService hex-encodes what protect() gives and stores it; on reading it tells plain,
// protected and garbage values apart by their first bytes (classify) before asking unprotect().
// Backends: PlainKeyProtection (no protection), KeychainKeyProtection (desktop keyring through
// QtKeychain), DpapiKeyProtection (Windows). Every call into an OS service is bounded by a
// time-out, so a keyring that never answers cannot hang the program.

#include <QByteArray>
#include <functional>
#include <memory>
#include <optional>

class QObject;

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

    // Why the last unprotect() gave none.
    enum class OpenFailure {
        None,       // it did not fail
        Unreadable, // the backend answered: this blob does not open here (entry gone, wrong key, other platform)
        Locked,     // the secret it depends on sits in a locked keyring; nothing was read
        NoAnswer,   // the keyring did not answer; the blob may well open later
    };
    virtual OpenFailure lastOpenFailure() const { return OpenFailure::Unreadable; }

    // True when protect() can work right now without prompting anybody (an open keyring). Asked
    // before a plain stored key is sealed at start, so a start never waits on a keyring for that.
    virtual bool readyToProtect() { return false; }

    // Asks the user to unlock the keyring behind Locked (the system's own prompt, no time-out);
    // `done` runs later on `context`'s thread, true once it is open. Others answer false.
    virtual void requestUnlock(QObject* context, std::function<void(bool)> done);
    // Calls `changed` on `context`'s thread whenever the keyring may have been unlocked or locked
    // elsewhere. Others never call it.
    virtual void watchAccess(QObject* context, std::function<void()> changed)
    {
        (void)context;
        (void)changed;
    }

    // Lets go of whatever outside secret `blob` depends on (a keyring entry), after the blob was
    // replaced or deleted. Best effort; never throws.
    virtual void discard(const QByteArray& blob) { (void)blob; }

    // The backend of this platform: DPAPI on Windows, the keyring elsewhere.
    static std::unique_ptr<KeyProtection> createDefault();
};
