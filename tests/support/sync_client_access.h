/*
 * Forwards calls unchanged to TovinClient's underscore-named members, so a test runs the client's
 * own code for choosing hosts, dropping floors and processing bundles.
 */
#pragma once
// Reaches the sync client's private steps from tests (the client befriends this class).

#include "core/network/tovin_client.h"

class TovinClientTestAccess
{
public:
    static QString pickOneHost(TovinClient& c) { return c._pickOneHost(); }
    // Needs no client object; the parsed parts come back through host and port.
    static bool parseHost(const QString& endpoint, QString& host, qint64& port)
    {
        return TovinClient::_parseHost(endpoint, host, port);
    }
    static void removeTopFloor(TovinClient& c) { c._removeTopFloor(); }
    static bool listEquals(const QByteArray& a, const QByteArray& b)
    {
        return TovinClient::_listEquals(a, b);
    }
    static bool processBlockBundle(TovinClient& c, const QByteArray& payload)
    {
        return c._processBlockBundle(payload);
    }
};
