#pragma once
// The Windows backend: DpapiProtector behind the KeyProtection interface. Built on Windows only.

#include "core/platform/key_protection.h"

class DpapiKeyProtection : public KeyProtection
{
public:
    std::optional<QByteArray> protect(const QByteArray& secret) override;
    std::optional<QByteArray> unprotect(const QByteArray& blob) override;
    bool readyToProtect() override { return true; }
};
