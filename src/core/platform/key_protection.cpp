/*
 * Tells stored key blobs apart by their leading bytes and picks the backend at compile time: one
 * for Windows, one for every other platform. It also holds the base answer to an unlock request,
 * for backends without their own.
 */
#include "core/platform/key_protection.h"

#include <QObject>

#ifdef Q_OS_WIN
#include "core/platform/dpapi_key_protection.h"
#else
#include "core/platform/keychain_key_protection.h"
#endif

const QByteArray& KeyProtection::dpapiHeader()
{
    static const QByteArray header = QByteArray::fromHex("01000000d08c9ddf0115d1118c7a00c04fc297eb");
    return header;
}

KeyProtection::StoredKind KeyProtection::classify(const QByteArray& blob)
{
    if (blob.startsWith(QByteArrayView(keychainMagic, keychainMagicSize)))
        return StoredKind::KeychainSealed;
    if (blob.startsWith(dpapiHeader()))
        return StoredKind::Dpapi;
    // A PKCS#8 of any RSA key this program handles is longer than 255 bytes: SEQUENCE, 0x82 length.
    if (blob.size() >= 4 && quint8(blob[0]) == 0x30 && quint8(blob[1]) == 0x82)
        return StoredKind::Plain;
    return StoredKind::Unknown;
}

void KeyProtection::requestUnlock(QObject* context, std::function<void(bool)> done)
{
    // Queued, so `done` runs from the event loop of `context`'s thread, after this call has
    // returned; if `context` is destroyed first, it never runs.
    QMetaObject::invokeMethod(
        context, [done = std::move(done)] { done(false); }, Qt::QueuedConnection);
}

std::unique_ptr<KeyProtection> KeyProtection::createDefault()
{
#ifdef Q_OS_WIN
    return std::make_unique<DpapiKeyProtection>();
#else
    return std::make_unique<KeychainKeyProtection>();
#endif
}
