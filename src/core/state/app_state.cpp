#include "core/state/app_state.h"

#include "core/constants/app_strings.h"
#include "core/crypto/base58.h"
#include "core/crypto/security_service.h"
#include "core/database/app_database.h"
#include "core/database/contact_dao.h"
#include "core/models/contact_model.h"
#include "core/services/message_service.h"
#include "core/state/preferences.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <exception>

namespace {
Q_LOGGING_CATEGORY(lcAppState, "ostrel.ui")
}

AppState::AppState(AppDatabase& db, SecurityService& security, Preferences& prefs, QObject* parent)
    : AppState(db, security, prefs, Config{}, parent)
{
}

AppState::AppState(AppDatabase& db, SecurityService& security, Preferences& prefs, Config config,
                   QObject* parent)
    : QObject(parent)
    , _database(db)
    , _securityService(security)
    , _preferences(prefs)
    , _config(std::move(config))
    , _tovinClient(std::make_unique<TovinClient>(db, security, _config.client))
    , _messageService(std::make_unique<MessageService>(db, security))
{
    TovinClient* client = _tovinClient.get();
    _messageService->setFloorSource([client] { return client->currentFloor(); });
    _groupTimer.setTimerType(Qt::CoarseTimer);
    connect(&_groupTimer, &QTimer::timeout, this, &AppState::_onGroupTimerTick);
}

AppState::~AppState() = default;

qint64 AppState::now() const
{
    return _config.clock ? _config.clock() : QDateTime::currentMSecsSinceEpoch();
}

void AppState::init()
{
    _database.database();

    _locale = _preferences.getString(prefLocale, defaultLocale);
    _themeMode = themeModeFromText(_preferences.getString(prefTheme));
    _groupId = _preferences.getInt(prefGroupId, 0);
    _backupGroupId = _preferences.getInt(prefBackupGroupId, 0);
    // A group read at start counts from the start, not from whenever it was chosen.
    _lastActivityTime = now();

    if (_securityService.init())
        _startAccountServices();

    _startGroupTimer();
    _initialized = true;

    Q_EMIT localeChanged();
    Q_EMIT themeModeChanged();
    Q_EMIT groupIdChanged();
    Q_EMIT backupGroupIdChanged();
    Q_EMIT changed();
}

void AppState::_startAccountServices()
{
    ensureMyselfContact();
    _tovinClient->start();
}

QString AppState::tr(const QString& key) const
{
    return AppStrings::get(key, _locale);
}

QVariantMap AppState::strings() const
{
    QVariantMap map;
    for (const QString& key : AppStrings::keys())
        map.insert(key, AppStrings::get(key, _locale));
    return map;
}

void AppState::_storeGroupId(qint64 groupId)
{
    _groupId = groupId;
    _lastActivityTime = now();
    _preferences.setInt(prefGroupId, groupId);
}

void AppState::_storeBackupGroupId(qint64 backupGroupId)
{
    _backupGroupId = backupGroupId;
    _preferences.setInt(prefBackupGroupId, backupGroupId);
}

void AppState::setGroupId(qint64 groupId)
{
    try {
        _storeGroupId(groupId);
    } catch (const std::exception& e) {
        _reportFailure(QStringLiteral("Could not store the current group"), e);
    }
    Q_EMIT groupIdChanged();
    Q_EMIT changed();
}

void AppState::setBackupGroupId(qint64 backupGroupId)
{
    try {
        _storeBackupGroupId(backupGroupId);
    } catch (const std::exception& e) {
        _reportFailure(QStringLiteral("Could not store the protection group"), e);
    }
    Q_EMIT backupGroupIdChanged();
    Q_EMIT changed();
}

void AppState::setLocale(const QString& code)
{
    _locale = code;
    try {
        _preferences.setString(prefLocale, code);
        ensureMyselfContact();
    } catch (const std::exception& e) {
        _reportFailure(QStringLiteral("Could not apply the language"), e);
    }
    Q_EMIT localeChanged();
    Q_EMIT changed();
}

void AppState::setThemeMode(ThemeMode mode)
{
    _themeMode = mode;
    try {
        _preferences.setString(prefTheme, themeModeText(mode));
    } catch (const std::exception& e) {
        _reportFailure(QStringLiteral("Could not store the theme"), e);
    }
    Q_EMIT themeModeChanged();
    Q_EMIT changed();
}

void AppState::refreshGroupTimer()
{
    _lastActivityTime = now();
}

void AppState::ensureMyselfContact()
{
    _database.database();
    const auto account = _securityService.currentAccount();
    if (!account)
        return;

    const qint64 time = now();
    const QString addressText = Base58::encodeWithCheck(account->addressHash);
    const QString remark = addressText.mid(2, 4) + QLatin1Char('(')
        + AppStrings::get(QStringLiteral("myself"), _locale) + QLatin1Char(')');

    ContactModel self;
    self.address = account->addressHash;
    self.stamp = time;
    self.lastseen = time;
    self.lasttime = time;
    self.tag = remark;
    self.publickey = account->publicKeyX509;
    self.groupid = 0;
    self.importance = 2;
    self.icon = 0;
    self.notifyText = std::nullopt;
    _database.contactDao().insertOrReplace(self);
}

bool AppState::onAccountCreatedOrRestored(bool resetBackupGroup)
{
    try {
        _database.database();
        if (resetBackupGroup) {
            _storeBackupGroupId(0);
            Q_EMIT backupGroupIdChanged();
            Q_EMIT changed();
        }
        _startAccountServices();
    } catch (const std::exception& e) {
        _reportFailure(QStringLiteral("Could not set up the account"), e);
        Q_EMIT changed();
        return false;
    }
    Q_EMIT changed();
    return true;
}

bool AppState::onAccountDeleted()
{
    _tovinClient->stop();
    bool ok = true;
    try {
        _database.clearAllTables();
    } catch (const std::exception& e) {
        _reportFailure(QStringLiteral("Could not empty the database"), e);
        ok = false;
    }
    // The groups are reset even when the tables could not be emptied: a deleted account must
    // not stay behind its protection group.
    try {
        _storeGroupId(0);
        _storeBackupGroupId(0);
    } catch (const std::exception& e) {
        _reportFailure(QStringLiteral("Could not store the groups"), e);
        ok = false;
    }
    _groupId = 0;
    _backupGroupId = 0;
    // The header and the wallet show the client's floor and sums: they go with the account.
    _tovinClient->clearLedgerState();
    Q_EMIT groupIdChanged();
    Q_EMIT backupGroupIdChanged();
    Q_EMIT changed();
    return ok;
}

void AppState::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    _groupTimer.stop();
    _tovinClient->dispose();
    disconnect();
}

void AppState::_startGroupTimer()
{
    _groupTimer.stop();
    _groupTimer.start(_config.groupTimerPeriodMs);
}

void AppState::_onGroupTimerTick()
{
    const qint64 time = now();
    if (_groupId != 0 && time - _lastActivityTime > _config.groupResetAfterMs) {
        // The fallback leaves the activity time and the protection group alone.
        _groupId = 0;
        try {
            _preferences.setInt(prefGroupId, 0);
        } catch (const std::exception& e) {
            _reportFailure(QStringLiteral("Could not store the current group"), e);
        }
        Q_EMIT groupIdChanged();
        Q_EMIT changed();
    }
    Q_EMIT groupTimerTicked();
}

void AppState::_reportFailure(const QString& what, const std::exception& error)
{
    const QString message = what + QStringLiteral(": ") + QString::fromUtf8(error.what());
    qCWarning(lcAppState).noquote() << message;
    Q_EMIT operationFailed(message);
}

AppState::ThemeMode AppState::themeModeFromText(const QString& text)
{
    if (text == QLatin1String("dark"))
        return ThemeMode::Dark;
    if (text == QLatin1String("light"))
        return ThemeMode::Light;
    return ThemeMode::System;
}

QString AppState::themeModeText(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::Dark:
        return QStringLiteral("dark");
    case ThemeMode::Light:
        return QStringLiteral("light");
    case ThemeMode::System:
        break;
    }
    return QStringLiteral("system");
}
