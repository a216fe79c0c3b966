#pragma once
// One user for messaging tests: a file database and a preferences file in a temporary folder,
// an account service with a fixture key loaded (plain key protection, no keyring), and helpers
// to give the user money and conversation rows directly in its ledger.

#include "core/crypto/account_model.h"
#include "core/crypto/security_service.h"
#include "core/database/app_database.h"
#include "core/models/contact_model.h"
#include "core/models/record_model.h"
#include "core/platform/preferences.h"

#include <QByteArray>
#include <QList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

namespace messaging {

class Party
{
public:
    // Loads the account of `pkcs8`; an empty key gives a party without an account.
    explicit Party(const QByteArray& pkcs8);

    AppDatabase& db() { return *_db; }
    SecurityService& security() { return *_security; }
    const AccountModel& account() const { return _account; }
    QByteArray address() const { return _account.addressHash; }

    // Stores `other` as a contact with its public key (or without when withKey is false).
    ContactModel addContact(const AccountModel& other, bool withKey = true);
    ContactModel addContact(const QByteArray& address, const std::optional<QByteArray>& publicKey);

    // A spendable output of the user (sender: nobody) at `floor`; gives its txid.
    QByteArray addMoney(qint64 value, qint64 floor = 1);
    // A conversation row with `sender` as the other party; gives its txid.
    QByteArray addRow(const QByteArray& sender, qint64 stamp, qint64 direction,
                      const std::optional<QByteArray>& encrypted, const std::optional<QByteArray>& text,
                      qint64 floor = 1);

    // The packets queued in the outbox, oldest first.
    QList<QByteArray> outbox();
    qint64 count(const char* sql);

    QByteArray insertRow(const QByteArray& sender, qint64 stamp, qint64 direction,
                         const std::optional<QByteArray>& encrypted, const std::optional<QByteArray>& text,
                         qint64 floor, qint64 value);

private:
    QTemporaryDir _dir;
    std::unique_ptr<Preferences> _prefs;
    std::unique_ptr<SecurityService> _security;
    std::unique_ptr<AppDatabase> _db;
    AccountModel _account;
    int _serial = 0;
};

// A fresh 36-byte output id.
QByteArray newTxid();

// The decoded outputs of an uploaded packet (header checked: command 193, length, CRC).
struct UploadOutput
{
    QByteArray recipient;
    QByteArray sender;
    qint64 value = 0;
    qint64 stamp = 0;
    int direction = 0;
    QByteArray encrypted;
    std::optional<QByteArray> text;
};
struct Upload
{
    bool ok = false;
    QByteArray record;
    QList<QByteArray> inputIds;
    QList<QByteArray> signatures;
    QList<UploadOutput> outputs;
};
Upload decodeUpload(const QByteArray& packet);

// RSA-decrypts 512-byte blocks with the account's key; none when any block fails.
std::optional<QByteArray> decryptBlocks(const QByteArray& cipher, const AccountModel& account);

} // namespace messaging
