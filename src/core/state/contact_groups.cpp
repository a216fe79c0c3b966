/*
 * Keeps the current group and the protection group in memory and in the preferences, and lets the
 * current one lapse to 0. Choosing a group or reporting activity moves _lastActivityTime forward;
 * a repeating timer compares it with the clock and resets the group once the gap is too long. The
 * timer runs only after start(), which also loads the stored numbers.
 */
#include "core/state/contact_groups.h"

#include "core/platform/preferences.h"
#include "core/state/action_guard.h"

#include <QDateTime>

ContactGroups::ContactGroups(Preferences& prefs, QObject* parent) : ContactGroups(prefs, Config{}, {}, parent) {}

ContactGroups::ContactGroups(Preferences& prefs, Config config, std::function<qint64()> clock, QObject* parent)
    : QObject(parent),
      _preferences(prefs),
      _config(config),
      _clock(std::move(clock))
{
    _groupTimer.setTimerType(Qt::CoarseTimer);
    connect(&_groupTimer, &QTimer::timeout, this, &ContactGroups::_onGroupTimerTick);
}

qint64 ContactGroups::now() const { return _clock ? _clock() : QDateTime::currentMSecsSinceEpoch(); }

void ContactGroups::start()
{
    _groupId = _preferences.getInt(prefGroupId, 0);
    _backupGroupId = _preferences.getInt(prefBackupGroupId, 0);
    _lastActivityTime = now();
    _groupTimer.stop();
    _groupTimer.start(_config.groupTimerPeriodMs);
    Q_EMIT groupIdChanged();
    Q_EMIT backupGroupIdChanged();
}

// Memory changes before the write, so when setInt() throws the new group is already current and
// its activity time already counted.
void ContactGroups::_storeGroupId(qint64 groupId)
{
    _groupId = groupId;
    _lastActivityTime = now();
    _preferences.setInt(prefGroupId, groupId);
}

void ContactGroups::_storeBackupGroupId(qint64 backupGroupId)
{
    _backupGroupId = backupGroupId;
    _preferences.setInt(prefBackupGroupId, backupGroupId);
}

void ContactGroups::setGroupId(qint64 groupId)
{
    ActionGuard::run("failure_store_group", [&] { _storeGroupId(groupId); });
    // Sent even when storing failed, because the field has changed by then.
    Q_EMIT groupIdChanged();
}

void ContactGroups::setBackupGroupId(qint64 backupGroupId)
{
    ActionGuard::run("failure_store_backup_group", [&] { _storeBackupGroupId(backupGroupId); });
    Q_EMIT backupGroupIdChanged();
}

void ContactGroups::refreshGroupTimer() { _lastActivityTime = now(); }

void ContactGroups::resetBackupGroup()
{
    _storeBackupGroupId(0);
    Q_EMIT backupGroupIdChanged();
}

bool ContactGroups::resetBothGroups()
{
    const bool ok = ActionGuard::run("failure_store_groups", [&] {
        _storeGroupId(0);
        _storeBackupGroupId(0);
    });
    // A throw from the first store skips the second, so both fields are cleared here again
    // whatever happened above.
    _groupId = 0;
    _backupGroupId = 0;
    Q_EMIT groupIdChanged();
    Q_EMIT backupGroupIdChanged();
    return ok;
}

void ContactGroups::dispose()
{
    _groupTimer.stop();
    disconnect();
}

void ContactGroups::_onGroupTimerTick()
{
    const qint64 time = now();
    // The comparison is strict and made only on ticks: with the defaults, a gap of exactly 300000
    // ms keeps the group, and it falls at the next tick, about 30 seconds later. Group 0 is
    // skipped, so an idle program does not write and notify on every tick.
    if (_groupId != 0 && time - _lastActivityTime > _config.groupResetAfterMs) {
        // The fallback leaves the activity time and the protection group alone.
        _groupId = 0;
        // The field is 0 already, so a failed write is not tried again on the next tick; the old
        // number then stays in the preferences until another group is stored.
        ActionGuard::run("failure_store_group", [&] { _preferences.setInt(prefGroupId, 0); });
        Q_EMIT groupIdChanged();
    }
    Q_EMIT groupTimerTicked();
}
