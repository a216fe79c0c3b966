#pragma once
// Chooses the endpoint of each connection attempt and keeps the table of endpoints servers name
// (table Host), bounded so that no server can bury the endpoints that work.
//
// Any server may name endpoints, so what it names is only a candidate: an endpoint is trusted
// once a server has answered over it. The choice goes by the failures since an endpoint last
// worked, one that has worked first among equals, and an attempt at an endpoint that never
// worked is always followed by one at an endpoint that has. The seed takes part as an endpoint
// that has worked, so it stays within reach however many endpoints servers name.

#include <QString>

class AppDatabase;

class HostPicker
{
public:
    // seedEndpoint is used when no row can be picked; at most maxStored rows are kept, and one
    // connection adds at most maxPerConnection of them. db must outlive the picker.
    HostPicker(AppDatabase& db, QString seedEndpoint, int maxStored, int maxPerConnection);

    // The endpoint for the next connection attempt, counted as a failure in advance.
    QString _pickOneHost();
    // Splits "host:port": more than 6 characters, the first colon above index 0, a decimal port
    // above 0 (no upper bound here: the connect refuses what TCP cannot use).
    static bool _parseHost(const QString& endpoint, QString& host, qint64& port);
    // An endpoint a server named: stored when there is room, else (or when known) its count
    // starts afresh.
    void _insertOrUpdateHost(const QString& hostAndPort);

    // Whether connections go through a proxy: without one, onion endpoints are never picked.
    void setProxied(bool proxied) { _proxied = proxied; }

    // The client starts: the endpoint that worked last is tried first; a table left over the
    // bound (by an older build) is brought back within it.
    void restart();
    // A new connection attempt begins (after _pickOneHost).
    void connectionStarted();
    // A packet of the current connection was processed: on the first, its endpoint works.
    void serverAnswered();
    // The current connection ended: one that answered is the likeliest to be back (a restart, a
    // network change), so it is tried first.
    void connectionEnded();

private:
    void _confirmEndpoint();
    void _trimEndpoints();

    AppDatabase& _db;
    QString _seedEndpoint;
    int _maxStored;
    int _maxPerConnection;

    // The seed has no row: its count of picks since it last worked is kept here.
    QString _dialledEndpoint;
    bool _dialledSeed = false;
    bool _answered = false; // a packet from the current connection was processed
    bool _tryLastWorkingFirst = true;
    bool _lastWorkingWasSeed = false;
    bool _lastPickNeverWorked = false;
    qint64 _seedFailures = 0;
    int _endpointsLearned = 0; // new endpoints the current connection named
    bool _proxied = false;
};
