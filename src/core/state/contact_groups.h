#pragma once
// Which contact group is current, with its fallback to group 0 after five minutes without
// activity, and which group protects the account (backing up and deleting it are offered only
// while it is current). Both numbers are kept in the preferences store.
//
// Lives on the UI thread, the timer's ticks included. start() passes a failing store to its
// caller; the setters and the fallback, which QML and the event loop reach, report a store that
// cannot be written as a notice (ActionGuard) instead. A field has changed in memory by then.

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class Preferences;

class ContactGroups : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint64 groupId READ groupId WRITE setGroupId NOTIFY groupIdChanged)
    Q_PROPERTY(qint64 backupGroupId READ backupGroupId WRITE setBackupGroupId NOTIFY backupGroupIdChanged)

public:
    static inline const QString prefGroupId = QStringLiteral("groupid");
    static inline const QString prefBackupGroupId = QStringLiteral("groupid_backup");

    // Timing of the fallback; tests shorten the period and drive the clock.
    struct Config
    {
        int groupTimerPeriodMs = 30'000;    // one tick of the group timer
        qint64 groupResetAfterMs = 300'000; // inactivity longer than this returns to group 0
    };

    // Both groups 0 and nothing running until start(). `clock` gives milliseconds since the
    // Unix epoch; empty means the system clock. prefs must outlive the groups.
    explicit ContactGroups(Preferences& prefs, QObject* parent = nullptr);
    ContactGroups(Preferences& prefs, Config config, std::function<qint64()> clock = {}, QObject* parent = nullptr);

    // Reads both numbers, counts the current group's activity from now (not from whenever it
    // was chosen), starts the timer and notifies. Throws what the store throws.
    void start();

    qint64 groupId() const { return _groupId; }
    qint64 backupGroupId() const { return _backupGroupId; }
    qint64 lastActivityTime() const { return _lastActivityTime; }
    bool groupTimerActive() const { return _groupTimer.isActive(); }

    // Each assigns, stores, then notifies (also when the value did not change). setGroupId
    // also counts as activity.
    void setGroupId(qint64 groupId);
    void setBackupGroupId(qint64 backupGroupId);

    // Records user activity (keeps the current group); stores and notifies nothing.
    Q_INVOKABLE void refreshGroupTimer();

    // A new account starts without a protection group: 0 is stored, then notified. Throws what
    // the store throws (the field is 0 already, nothing is notified).
    void resetBackupGroup();
    // A deleted account leaves both groups 0, in memory whatever the store does, and notifies.
    // False when storing them failed (reported).
    bool resetBothGroups();

    // Stops the timer and drops every listener; the groups do nothing on their own afterwards.
    void dispose();

    // Now, in milliseconds since the Unix epoch, from the configured clock.
    qint64 now() const;

Q_SIGNALS:
    void groupIdChanged();
    void backupGroupIdChanged();
    // After every tick of the group timer, whether or not it changed the group.
    void groupTimerTicked();

private:
    void _onGroupTimerTick();
    // The setters' work without their failure handling and notification; they throw.
    void _storeGroupId(qint64 groupId);
    void _storeBackupGroupId(qint64 backupGroupId);

    Preferences& _preferences;
    Config _config;
    std::function<qint64()> _clock;
    qint64 _groupId = 0;
    qint64 _backupGroupId = 0;
    qint64 _lastActivityTime = 0;
    QTimer _groupTimer;
};
