#pragma once
// Seals what this program keeps in the clear on disk (queued texts and files, drafts) under the
// local storage key: AES-256-GCM, a fresh 12-byte nonce per value, and the row's identity (its
// table and row id, or a draft's contact) as additional data, so a sealed value moved to another
// row no longer opens. Sealed form: version (1) | key id (4) | nonce (12) | ciphertext | tag (16).
// The key id tells a value sealed under an earlier key (before a restore) from a damaged one.
//
// One object holds the current key (set and cleared by the account service) and is shared by
// every database connection; seal() and open() may be called from any thread. Without a key
// nothing is sealed or opened. Never throws, never logs what it seals.

#include <QByteArray>
#include <QByteArrayView>
#include <QMutex>
#include <memory>
#include <optional>

class LocalSeal
{
public:
    static constexpr char version = 1;
    static constexpr int keySize = 32;
    static constexpr int keyIdSize = 4;
    static constexpr int nonceSize = 12;
    static constexpr int tagSize = 16;
    static constexpr int headerSize = 1 + keyIdSize;
    // How much longer a sealed value is than what it holds.
    static constexpr int overhead = headerSize + nonceSize + tagSize;

    // 32 bytes from the OS's secure random source; none when it fails.
    static std::optional<QByteArray> makeKey();
    // The id written into every value sealed under `key`.
    static QByteArray keyIdOf(const QByteArray& key);

    // Sets (or, with none, clears) the key; a key of the wrong size clears it.
    void setKey(const std::optional<QByteArray>& key);
    bool hasKey() const;
    // The current key's id, or empty without a key.
    QByteArray keyId() const;

    // `plain` sealed for the row `identity`; none without a key or when the cipher fails.
    std::optional<QByteArray> seal(const QByteArray& plain, const QByteArray& identity) const;

    enum class Opened {
        ok,
        noKey,    // no key now: nothing was tried
        otherKey, // sealed under another key (an earlier account's): it will never open
        failed,   // not a sealed value, or changed, truncated or moved from another row
    };
    struct Result
    {
        Opened status = Opened::failed;
        QByteArray plain; // only for ok
    };
    Result open(const QByteArray& sealed, const QByteArray& identity) const;

    // Seals and opens many values under one key with one cipher context, for walks over many
    // small rows where setting up a context per value would cost more than the cipher itself.
    // Holds a copy of the key taken when it was made; one object per thread.
    class Batch
    {
    public:
        explicit Batch(std::optional<QByteArray> key);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

        bool hasKey() const { return _key.has_value(); }
        // As LocalSeal::open, into `plain` (reused between calls; cleared unless ok).
        Opened open(QByteArrayView sealed, QByteArrayView identity, QByteArray& plain);
        std::optional<QByteArray> seal(QByteArrayView plain, QByteArrayView identity);

    private:
        struct Contexts;
        std::optional<QByteArray> _key;
        QByteArray _header; // version and key id
        std::unique_ptr<Contexts> _ctx;
        QByteArray _aad;
    };
    // A batch under the current key (one without a key when there is none).
    std::unique_ptr<Batch> batch() const;

    // The same with an explicit key, for callers that hold one (and for tests).
    static std::optional<QByteArray> sealWith(const QByteArray& key, const QByteArray& plain,
                                              const QByteArray& identity);
    static Result openWith(const QByteArray& key, const QByteArray& sealed, const QByteArray& identity);

private:
    mutable QMutex _mutex;
    std::optional<QByteArray> _key;
};
