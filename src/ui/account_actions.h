#pragma once
// The account tab's actions and what it shows of the loaded account, for QML as `AccountActions`
// (one per screen). Each action is one call from a button: it runs the account service, the
// account steps and the contact groups in the right order and reports what happened as a result
// or a signal, so the screen only shows it. Texts returned are in the given language.
//
// Lives on the UI thread. Never puts a key, pass-phrase or backup string into a log or an error.

#include <QObject>
#include <QPointer>
#include <QString>
#include "action_results.h"

#include <QVariantMap>
#include <QtQml/qqml.h>

class AccountSteps;
class ContactGroups;
class Language;
class SecurityService;

class AccountActions : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("core/crypto/security_service.h")
    Q_MOC_INCLUDE("core/state/account_steps.h")
    Q_MOC_INCLUDE("core/state/contact_groups.h")
    Q_MOC_INCLUDE("core/state/language.h")
    // The first three must be set before any action; the screen binds them to the app's
    // singletons. Without a language, texts are English.
    Q_PROPERTY(SecurityService* security READ security WRITE setSecurity NOTIFY securityChanged)
    Q_PROPERTY(AccountSteps* accountSteps READ accountSteps WRITE setAccountSteps NOTIFY accountStepsChanged)
    Q_PROPERTY(ContactGroups* groups READ groups WRITE setGroups NOTIFY groupsChanged)
    Q_PROPERTY(Language* language READ language WRITE setLanguage NOTIFY languageChanged)

    Q_PROPERTY(bool hasAccount READ hasAccount NOTIFY accountChanged)
    Q_PROPERTY(QString address READ address NOTIFY accountChanged)
    // The avatar of the account: the low four bits of the address's last byte.
    Q_PROPERTY(int avatarIndex READ avatarIndex NOTIFY accountChanged)
    Q_PROPERTY(int publicKeyBytes READ publicKeyBytes NOTIFY accountChanged)
    Q_PROPERTY(QString privateKeyPart READ privateKeyPart NOTIFY accountChanged)
    Q_PROPERTY(qint64 createdAt READ createdAt NOTIFY accountChanged)
    // createdAt in local time as "yyyy-MM-dd HH:mm:ss"; empty when createdAt is 0 (not recorded).
    Q_PROPERTY(QString createdAtText READ createdAtText NOTIFY accountChanged)
    // The stored key is protected by the system's keyring (false: stored in the clear).
    Q_PROPERTY(bool keyProtected READ keyProtected NOTIFY accountChanged)
    // A stored key exists that cannot be opened here (see SecurityService).
    Q_PROPERTY(bool storedKeyUnreadable READ storedKeyUnreadable NOTIFY accountChanged)
    // The stored key waits for its keyring (locked, or not answering): the account is there but
    // not open yet; Create and Restore are refused, Retry is offered.
    Q_PROPERTY(bool waitingForKeyring READ waitingForKeyring NOTIFY accountChanged)
    Q_PROPERTY(bool keyringLocked READ keyringLocked NOTIFY accountChanged)
    // The keyring's unlock prompt is open.
    Q_PROPERTY(bool unlockPending READ unlockPending NOTIFY unlockPendingChanged)
    // From createAccount() until the new account is set up or the creation failed.
    Q_PROPERTY(bool creating READ creating NOTIFY creatingChanged)
    // What the protection area offers, from the two group numbers.
    Q_PROPERTY(Protection protection READ protection NOTIFY protectionChanged)

public:
    enum class Protection {
        Unset,    // no protection group yet: ask for one
        Unlocked, // current group is the protection group: backup and delete offered
        Locked,   // another group is current: offer to switch
    };
    Q_ENUM(Protection)

    explicit AccountActions(QObject* parent = nullptr);

    SecurityService* security() const { return _security; }
    void setSecurity(SecurityService* security);
    AccountSteps* accountSteps() const { return _accountSteps; }
    void setAccountSteps(AccountSteps* accountSteps);
    ContactGroups* groups() const { return _groups; }
    void setGroups(ContactGroups* groups);
    Language* language() const { return _language; }
    void setLanguage(Language* language);

    bool hasAccount() const;
    QString address() const;
    int avatarIndex() const;
    int publicKeyBytes() const;
    QString privateKeyPart() const;
    qint64 createdAt() const;
    QString createdAtText() const;
    bool keyProtected() const;
    bool storedKeyUnreadable() const;
    bool waitingForKeyring() const;
    bool keyringLocked() const;
    bool unlockPending() const;
    bool creating() const { return _creating; }
    Protection protection() const;

    // Starts making a new account (the key is generated off the UI thread). Ends in
    // accountCreated() once the account is stored, loaded and set up with the protection group
    // reset, or in creationFailed(). Gives false when nothing was started (creation already
    // running, or an unreadable stored key without `replaceUnreadableKey`); creationFailed()
    // then says why, unless a creation is already running.
    Q_INVOKABLE bool createAccount(bool replaceUnreadableKey = false);

    // Asks for the keyring's unlock prompt again (or asks the keyring again when it did not
    // answer); the account opens once the key can be read.
    Q_INVOKABLE void retryKeyring();

    // The backup of the current account under `password`, also put on the clipboard; the
    // account steps then note that a backup was made.
    // Outcome "empty" for an empty password (nothing done), "failed" with the message when no
    // backup can be made (nothing copied), "done" with the backup string otherwise. A password of blanks is used as typed.
    Q_INVOKABLE BackupResult backup(const QString& password);

    // Restores the account in `backupText` (white space around it ignored) with `password` as
    // typed and sets it up, the protection group kept. Empty on success, otherwise the text to
    // show; after a wrong string or password, or a text longer than any backup string (refused
    // before it is decoded), nothing has changed. Refused while the stored key waits for its keyring.
    Q_INVOKABLE QString restore(const QString& backupText, const QString& password);

    // Removes the stored account, empties the tables and sets both groups to 0. When the stored
    // key cannot be removed, that is reported as a notice and nothing else changes.
    Q_INVOKABLE void deleteAccount();

    // The protection prompt's answer: a number other than 0 becomes the protection group and
    // the current group; 0 sets nothing. True when it was set.
    Q_INVOKABLE bool setProtectionGroup(qint64 number);
    // The unlock prompt's answer: `number` (0 included) becomes the current group.
    Q_INVOKABLE void switchGroup(qint64 number);

    // Whether the protection prompt is due: an account is loaded, it is not being created and
    // no protection group is set.
    Q_INVOKABLE bool protectionPromptDue() const;

Q_SIGNALS:
    void securityChanged();
    void accountStepsChanged();
    void groupsChanged();
    void languageChanged();
    void accountChanged();
    void unlockPendingChanged();
    void creatingChanged();
    void protectionChanged();
    void accountCreated();
    // "Error creating account: " and the reason, in the current language.
    void creationFailed(const QString& message);

private:
    void _connectSecurity();
    void _connectGroups();
    void _setCreating(bool creating);
    void _onAccountCreated();
    void _onCreationFailed(const QString& error);
    QString _tr(const char* key, const char* fallback) const;

    QPointer<SecurityService> _security;
    QPointer<AccountSteps> _accountSteps;
    QPointer<ContactGroups> _groups;
    QPointer<Language> _language;
    QMetaObject::Connection _securityConnections[4];
    QMetaObject::Connection _groupsConnections[2];
    bool _creating = false;
};
