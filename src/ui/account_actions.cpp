/*
 * Joins the account service, the account steps and the contact groups into single calls for a
 * screen. The getters ask the service or the groups each time and keep no copy, so the change
 * signals sent by the setters and passed on from those objects are what make bindings read again.
 * Creation reports through signals: createAccount() raises _creating, and the service's created or
 * failed signal lowers it and announces the outcome. Backup and restore give their outcome as the
 * return value. The collaborators are held as QPointer, so one destroyed elsewhere reads as null,
 * which the methods test for.
 */
#include "account_actions.h"

#include "core/crypto/security_service.h"
#include "core/state/action_guard.h"
#include "core/state/account_steps.h"
#include "core/state/contact_groups.h"
#include "core/state/language.h"
#include "log_ui.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QLoggingCategory>

#include <exception>

namespace {}

AccountActions::AccountActions(QObject* parent) : QObject(parent) {}

void AccountActions::setSecurity(SecurityService* security)
{
    if (security == _security)
        return;
    // Without this the previous service would go on driving this object's signals. On the first
    // call the handles are still empty, and disconnecting an empty handle does nothing.
    for (auto& c : _securityConnections)
        disconnect(c);
    _security = security;
    _connectSecurity();
    // Sent only after the pointer is replaced and connected, so a binding that reads again at once
    // already gets the new service's values.
    Q_EMIT securityChanged();
    Q_EMIT accountChanged();
    Q_EMIT unlockPendingChanged();
    Q_EMIT protectionChanged();
}

void AccountActions::setAccountSteps(AccountSteps* accountSteps)
{
    if (accountSteps == _accountSteps)
        return;
    _accountSteps = accountSteps;
    Q_EMIT accountStepsChanged();
}

void AccountActions::setGroups(ContactGroups* groups)
{
    if (groups == _groups)
        return;
    for (auto& c : _groupsConnections)
        disconnect(c);
    _groups = groups;
    _connectGroups();
    Q_EMIT groupsChanged();
    // protection() is computed from the groups object alone, so replacing that object can change
    // it without either number changing.
    Q_EMIT protectionChanged();
}

void AccountActions::setLanguage(Language* language)
{
    if (language == _language)
        return;
    _language = language;
    Q_EMIT languageChanged();
}

void AccountActions::_connectSecurity()
{
    if (!_security)
        return;
    _securityConnections[0] = connect(_security, &SecurityService::accountChanged, this, [this] {
        Q_EMIT accountChanged();
        Q_EMIT protectionChanged();
    });
    // The model in the signal is dropped because the getters fetch the account from the service
    // themselves.
    _securityConnections[1] = connect(_security, &SecurityService::accountCreated, this,
                                      [this](const AccountModel&) { _onAccountCreated(); });
    _securityConnections[2] =
        connect(_security, &SecurityService::accountCreationFailed, this, &AccountActions::_onCreationFailed);
    _securityConnections[3] =
        connect(_security, &SecurityService::unlockPendingChanged, this, &AccountActions::unlockPendingChanged);
}

void AccountActions::_connectGroups()
{
    if (!_groups)
        return;
    // Both numbers feed protection(), so a change of either one must announce it.
    _groupsConnections[0] = connect(_groups, &ContactGroups::groupIdChanged, this, &AccountActions::protectionChanged);
    _groupsConnections[1] =
        connect(_groups, &ContactGroups::backupGroupIdChanged, this, &AccountActions::protectionChanged);
}

bool AccountActions::hasAccount() const { return _security && _security->hasAccount(); }

QString AccountActions::address() const
{
    const auto account = _security ? _security->currentAccount() : std::nullopt;
    return account ? account->address : QString();
}

int AccountActions::avatarIndex() const
{
    const auto account = _security ? _security->currentAccount() : std::nullopt;
    // back() must not be called on an empty hash, so that case shares index 0 with having no
    // account.
    if (!account || account->addressHash.isEmpty())
        return 0;
    // The result lies between 0 and 15: a last byte of 0xA7 gives 0x07, so index 7. The cast to an
    // unsigned byte keeps a byte of 0x80 or more from being widened as a negative number.
    return static_cast<quint8>(account->addressHash.back()) & 0x0F;
}

int AccountActions::publicKeyBytes() const
{
    const auto account = _security ? _security->currentAccount() : std::nullopt;
    return account ? static_cast<int>(account->publicKeyX509.size()) : 0;
}

QString AccountActions::privateKeyPart() const
{
    const auto account = _security ? _security->currentAccount() : std::nullopt;
    return account ? account->privateKeyPart : QString();
}

qint64 AccountActions::createdAt() const
{
    const auto account = _security ? _security->currentAccount() : std::nullopt;
    return account ? account->createdAt : 0;
}

QString AccountActions::createdAtText() const
{
    const qint64 time = createdAt();
    // The time is in milliseconds since the epoch, so an unrecorded 0 would otherwise be shown as
    // a date around the start of 1970.
    if (time <= 0)
        return {};
    return QDateTime::fromMSecsSinceEpoch(time).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

bool AccountActions::keyProtected() const { return _security && _security->keyProtected(); }

bool AccountActions::storedKeyUnreadable() const { return _security && _security->storedKeyUnreadable(); }

bool AccountActions::waitingForKeyring() const { return _security && _security->waitingForKeyring(); }

bool AccountActions::keyringLocked() const { return _security && _security->keyringLocked(); }

bool AccountActions::unlockPending() const { return _security && _security->unlockPending(); }

void AccountActions::retryKeyring()
{
    if (_security)
        _security->retryKeyring();
}

AccountActions::Protection AccountActions::protection() const
{
    // This test must come before the comparison: with both numbers at 0 they are equal, and the
    // result would be Unlocked though no protection group exists. With a protection group of 7, a
    // current group of 7 gives Unlocked and a current group of 3 gives Locked.
    if (!_groups || _groups->backupGroupId() == 0)
        return Protection::Unset;
    if (_groups->backupGroupId() == _groups->groupId())
        return Protection::Unlocked;
    return Protection::Locked;
}

void AccountActions::_setCreating(bool creating)
{
    if (creating == _creating)
        return;
    _creating = creating;
    Q_EMIT creatingChanged();
}

QString AccountActions::_tr(const char* key, const char* fallback) const
{
    const QString k = QString::fromLatin1(key);
    const QString text = _language ? _language->tr(k) : k;
    // Getting the key back counts as having no translation. Without a language the text is the key
    // itself, so the same test selects the English fallback.
    return text == k ? QString::fromLatin1(fallback) : text;
}

bool AccountActions::createAccount(bool replaceUnreadableKey)
{
    // _creating covers a creation begun here, creatingAccount() one begun through another user of
    // the same service. These refusals send no signal; the caller sees only false.
    if (!_security || !_accountSteps || _creating || _security->creatingAccount())
        return false;
    // Not even with the confirmation to replace an unreadable key: this one is only locked away.
    if (_security->waitingForKeyring()) {
        Q_EMIT creationFailed(_tr("keyring_refuses_replace", "Your account is stored here and waits for the keyring"));
        return false;
    }
    // Must be raised before the service is called: a refusal arrives during that call, and
    // _onCreationFailed() ignores failures while the flag is down, so the message would be lost.
    _setCreating(true);
    // A refusal is reported through accountCreationFailed before this returns.
    if (!_security->createNewAccount(replaceUnreadableKey)) {
        // Usually lowered already by _onCreationFailed(), in which case this changes nothing and
        // sends no second signal.
        _setCreating(false);
        return false;
    }
    return true;
}

void AccountActions::_onAccountCreated()
{
    if (!_creating)
        return; // someone else's creation
    // The new account starts without a protection group; the screen asks for one next.
    const bool ok = _accountSteps && _accountSteps->onAccountCreatedOrRestored(true);
    // Lowered after the set-up but before the outcome is announced. protectionPromptDue() is
    // therefore false during the set-up, and a handler of accountCreated() that calls it no longer
    // finds it held back by the flag.
    _setCreating(false);
    if (ok)
        Q_EMIT accountCreated();
    else
        Q_EMIT creationFailed(_tr("error_creating_account", "Error creating account: ")
                              + QStringLiteral("the account could not be set up"));
}

void AccountActions::_onCreationFailed(const QString& error)
{
    // The service's failure signal reaches each object connected to it; only the one that started
    // the creation may report it.
    if (!_creating)
        return;
    _setCreating(false);
    Q_EMIT creationFailed(_tr("error_creating_account", "Error creating account: ") + error);
}

BackupResult AccountActions::backup(const QString& password)
{
    BackupResult result;
    if (password.isEmpty()) {
        result.outcome = QStringLiteral("empty");
        return result;
    }
    // A missing service and a failed export both end as none, and both leave before the clipboard
    // or the backup note is touched.
    const std::optional<QString> text = _security ? _security->exportBackupString(password) : std::nullopt;
    if (!text) {
        result.outcome = QStringLiteral("failed");
        result.message = _tr("backup_export_failed", "Backup export failed");
        return result;
    }
    // A desktop has no share sheet: the clipboard is where the string is offered.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(*text);
    if (_accountSteps)
        _accountSteps->noteBackupMade();
    result.outcome = QStringLiteral("done");
    result.backup = *text;
    return result;
}

QString AccountActions::restore(const QString& backupText, const QString& password)
{
    const QString failed = _tr("restore_failed", "Failed to restore account. Check string and password.");
    if (!_security || !_accountSteps)
        return failed;
    // The account stored here is only waiting for its keyring: nothing may replace it.
    if (_security->waitingForKeyring())
        return _tr("keyring_refuses_replace", "Your account is stored here and waits for the keyring");
    // Only the backup text is trimmed. Blanks in the password may be part of it, so it is passed
    // on unchanged.
    const QString text = backupText.trimmed();
    // Measured after trimming, so blank lines picked up while copying do not count towards the
    // limit.
    if (text.size() > SecurityService::maxBackupTextLength)
        return _tr("restore_too_long", "This text is longer than any backup string");
    // Two kinds of failure are kept apart: false gives the general text about string and password,
    // while an exception is shown as a storage failure with its own reason.
    try {
        if (!_security->restoreFromBackup(text, password))
            return failed;
    } catch (const std::exception& e) {
        qCWarning(lcUi) << "restoring the account failed:" << e.what();
        return _tr("restore_not_stored", "The restored account could not be stored: ") + QString::fromUtf8(e.what());
    }
    // The stored protection group stays: the restored account may have had one here before.
    // The account steps have reported why the set-up failed; the screen must not show a success.
    if (!_accountSteps->onAccountCreatedOrRestored(false))
        return _tr("restore_not_set_up", "The account was restored but could not be set up");
    return {};
}

void AccountActions::deleteAccount()
{
    // Both are required before anything is removed; without the account steps the key would go
    // while the account's other data stayed behind.
    if (!_security || !_accountSteps)
        return;
    // The key goes first. While it cannot be removed the account stays as it is, messages and
    // groups included, so the user can try again.
    if (!ActionGuard::run("failure_delete_account", [this] { _security->deleteAccount(); }))
        return;
    _accountSteps->onAccountDeleted();
}

bool AccountActions::setProtectionGroup(qint64 number)
{
    if (!_groups || number == 0)
        return false;
    // The protection group is set before the current one. Starting from 0 and 0 with the number 5,
    // protection() passes from Unset through Locked (5 against 0) to Unlocked (5 and 5).
    _groups->setBackupGroupId(number);
    _groups->setGroupId(number);
    return true;
}

void AccountActions::switchGroup(qint64 number)
{
    if (_groups)
        _groups->setGroupId(number);
}

bool AccountActions::protectionPromptDue() const
{
    // Stricter than protection() being Unset, which also holds with no groups object or no
    // account; in those cases there is nothing to ask for yet.
    return hasAccount() && !_creating && _groups && _groups->backupGroupId() == 0;
}
