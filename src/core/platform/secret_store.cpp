#include "core/platform/secret_store.h"

#include <QObject>

void SecretStore::requestUnlock(QObject* context, std::function<void(bool)> done)
{
    // Nothing to unlock: answered on a later turn, as a real prompt would be.
    QMetaObject::invokeMethod(
        context, [done = std::move(done)] { done(false); }, Qt::QueuedConnection);
}
