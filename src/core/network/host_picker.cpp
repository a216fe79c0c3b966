// HostPicker: which endpoint to connect to, and what servers say about endpoints.

#include "core/network/host_picker.h"

#include "core/database/app_database.h"
#include "core/database/host_dao.h"
#include "core/network/proxy_route.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <compare>
#include <utility>

namespace {

// A row picked this often without being confirmed is deleted at its next pick.
constexpr qint64 countedPicks = 5;

struct Rank
{
    qint64 failures = 0; // picks since it last worked, as far as they are counted
    bool neverWorked = false;
    auto operator<=>(const Rank&) const = default;
};

bool onionEndpoint(const QString& endpoint)
{
    QString host;
    qint64 port = 0;
    return HostPicker::_parseHost(endpoint, host, port) && isOnionHost(host);
}

} // namespace

HostPicker::HostPicker(AppDatabase& db, QString seedEndpoint, int maxStored, int maxPerConnection)
    : _db(db),
      _seedEndpoint(std::move(seedEndpoint)),
      _maxStored(maxStored),
      _maxPerConnection(maxPerConnection)
{}

void HostPicker::restart()
{
    _tryLastWorkingFirst = true;
    _trimEndpoints();
}

void HostPicker::connectionStarted()
{
    _answered = false;
    _endpointsLearned = 0;
}

void HostPicker::serverAnswered()
{
    if (std::exchange(_answered, true))
        return;
    _confirmEndpoint();
}

void HostPicker::connectionEnded()
{
    if (std::exchange(_answered, false))
        _tryLastWorkingFirst = true;
}

QString HostPicker::_pickOneHost()
{
    HostDao& hosts = _db.hostDao();
    std::optional<HostItem> row;
    bool seed = false;
    if (std::exchange(_tryLastWorkingFirst, false)) {
        if (_lastWorkingWasSeed)
            seed = true;
        else
            row = hosts.lastWorkingHost();
        if (row && !_proxied && onionEndpoint(row->HostAndPort))
            row.reset();
    }
    if (!seed && !row) {
        const QList<HostItem> rows = hosts.getAll();
        const auto rankOf = [](qint64 failures, bool worked) {
            return Rank{qBound<qint64>(0, failures, countedPicks), !worked};
        };
        Rank best = rankOf(_seedFailures, true);
        QList<qsizetype> tied{-1}; // -1 is the seed
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (_lastPickNeverWorked && !rows[i].hasWorked())
                continue;
            if (!_proxied && onionEndpoint(rows[i].HostAndPort))
                continue; // kept for when a proxy is set, neither dialled nor counted
            const Rank rank = rankOf(rows[i].FailureCount, rows[i].hasWorked());
            if (rank < best) {
                best = rank;
                tied = {i};
            } else if (rank == best) {
                tied.append(i);
            }
        }
        const qsizetype chosen = tied.at(QRandomGenerator::global()->bounded(int(tied.size())));
        if (chosen < 0)
            seed = true;
        else
            row = rows.at(chosen);
    }

    _lastPickNeverWorked = row && !row->hasWorked();
    if (row) {
        if (row->FailureCount < countedPicks) {
            if (row->uid)
                hosts.increaseCount(*row->uid);
        } else if (hosts.getCount() > 2) {
            if (row->uid)
                hosts.remove(*row->uid);
        }
        if (row->HostAndPort.size() >= 5) {
            _dialledSeed = false;
            _dialledEndpoint = row->HostAndPort;
            return row->HostAndPort;
        }
    }
    _seedFailures = qMin(_seedFailures + 1, countedPicks);
    _dialledSeed = true;
    _dialledEndpoint = _seedEndpoint;
    return _seedEndpoint;
}

bool HostPicker::_parseHost(const QString& endpoint, QString& host, qint64& port)
{
    host.clear();
    port = 0;
    if (endpoint.size() <= 6)
        return false;
    const qsizetype colon = endpoint.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    const QString rest = endpoint.mid(colon + 1);
    if (rest.isEmpty() || rest.size() > 18)
        return false;
    qint64 value = 0;
    for (const QChar c : rest) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        value = value * 10 + (c.unicode() - '0');
    }
    if (value <= 0)
        return false;
    host = endpoint.left(colon);
    port = value;
    return true;
}

void HostPicker::_insertOrUpdateHost(const QString& hostAndPort)
{
    // The seed is a candidate without a row; a row would give it a second count.
    if (hostAndPort == _seedEndpoint)
        return;
    HostDao& hosts = _db.hostDao();
    if (_endpointsLearned < _maxPerConnection) {
        HostItem item;
        item.HostAndPort = hostAndPort;
        item.FailureCount = 0;
        item.stamp = 0; // named, not yet seen working
        if (hosts.insertBounded(item, _maxStored).outcome != HostDao::Added::known) {
            ++_endpointsLearned;
            return;
        }
    }
    // Named again: its count starts afresh.
    hosts.resetCount(hostAndPort);
}

void HostPicker::_confirmEndpoint()
{
    _lastWorkingWasSeed = _dialledSeed;
    if (_dialledSeed)
        _seedFailures = 0;
    else
        _db.hostDao().resetHost(_dialledEndpoint, QDateTime::currentMSecsSinceEpoch());
}

void HostPicker::_trimEndpoints()
{
    auto tx = _db.transaction();
    HostDao& hosts = _db.hostDao();
    // Only a build that stored every endpoint it was told leaves more rows than the bound, and
    // its stamps tell when an endpoint was named, not that it worked.
    if (hosts.trim(_maxStored) > 0)
        hosts.forgetWorking();
    tx.commit();
}
