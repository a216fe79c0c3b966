/*
 * Hands the bytes to DpapiProtector as std::string and back, embedded zeros included, and turns
 * its empty result into none; outside Windows no code here is compiled.
 */
#include "core/platform/dpapi_key_protection.h"

#ifdef Q_OS_WIN
#include "core/platform/dpapi_protector.h"

std::optional<QByteArray> DpapiKeyProtection::protect(const QByteArray& secret)
{
    auto blob = DpapiProtector::protect(secret.toStdString());
    if (!blob)
        return std::nullopt;
    return QByteArray::fromStdString(*blob);
}

std::optional<QByteArray> DpapiKeyProtection::unprotect(const QByteArray& blob)
{
    auto secret = DpapiProtector::unprotect(blob.toStdString());
    if (!secret)
        return std::nullopt;
    return QByteArray::fromStdString(*secret);
}
#endif
