#pragma once
// The backend that protects nothing: keys are stored as plain hex. For tools, tests, and
// machines without any secret service.

#include "core/platform/key_protection.h"

class PlainKeyProtection : public KeyProtection
{
public:
    std::optional<QByteArray> protect(const QByteArray&) override { return std::nullopt; }
    std::optional<QByteArray> unprotect(const QByteArray&) override { return std::nullopt; }
};
