/*
 * Builds a user's preferences, account and database in a temporary folder, and fills or reads that
 * database directly. Money and conversation rows both pass through insertRow, which adds the
 * recipient and a fresh txid. For checking results, outbox gives the queued packets, decodeUpload
 * takes one apart into inputs and outputs, and decryptBlocks opens the encrypted content of an
 * output.
 */
#include "support/messaging_party.h"

#include "core/platform/plain_key_protection.h"
#include "core/crypto/rsa_helper.h"
#include "core/database/contact_dao.h"
#include "core/database/dart_dao.h"
#include "core/network/protocol_commands.h"
#include "core/database/record_dao.h"
#include "core/models/tx_record.h"
#include "core/network/packet_protocol.h"
#include "core/crypto/crc.h"

#include <QRandomGenerator>
#include <SQLiteCpp/Statement.h>
#include <stdexcept>

namespace messaging {

Party::Party(const QByteArray& pkcs8)
{
    if (!_dir.isValid())
        throw std::runtime_error("no temporary folder");
    _prefs = std::make_unique<Preferences>(_dir.filePath(QStringLiteral("preferences.ini")));
    // The key has to be in the preferences before init runs below, which loads the account from
    // there.
    if (!pkcs8.isEmpty())
        _prefs->setString(SecurityService::prefPrivateKey, SecurityService::_bytesToHex(pkcs8));
    _security = std::make_unique<SecurityService>(*_prefs, std::make_unique<PlainKeyProtection>());
    // Without a key a missing account is accepted and `_account` stays empty; with one it is an
    // error, so a test cannot go on with the wrong identity.
    if (auto account = _security->init())
        _account = *account;
    else if (!pkcs8.isEmpty())
        throw std::runtime_error("fixture key did not load");
    _db = std::make_unique<AppDatabase>(_dir.filePath(QStringLiteral("ostrel_database.db")));
    _db->database();
}

ContactModel Party::addContact(const AccountModel& other, bool withKey)
{
    return addContact(other.addressHash, withKey ? std::optional<QByteArray>(other.publicKeyX509) : std::nullopt);
}

ContactModel Party::addContact(const QByteArray& address, const std::optional<QByteArray>& publicKey)
{
    ContactModel c;
    c.address = address;
    c.stamp = 1;
    c.tag = QStringLiteral("contact");
    c.publickey = publicKey;
    _db->contactDao().insertOrReplace(c);
    // Read back from the database, so the caller gets the contact as stored rather than the copy
    // built here.
    return *_db->contactDao().getContact(address);
}

QByteArray newTxid()
{
    QByteArray id(36, Qt::Uninitialized);
    // Nine 4-byte words fill exactly the 36 bytes, which start uninitialized.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(id.data()), 9);
    return id;
}

QByteArray Party::addMoney(qint64 value, qint64 floor)
{
    // The sender is 32 zero bytes. Stamps run 1001, 1002 and so on for each party, so outputs
    // added one after another have distinct, rising stamps.
    return insertRow(QByteArray(32, 0), 1000 + (++_serial), 0, std::nullopt, std::nullopt, floor, value);
}

QByteArray Party::addRow(const QByteArray& sender, qint64 stamp, qint64 direction,
                         const std::optional<QByteArray>& encrypted, const std::optional<QByteArray>& text,
                         qint64 floor)
{
    // The value is 0, so a conversation row adds nothing to the user's money.
    return insertRow(sender, stamp, direction, encrypted, text, floor, 0);
}

QByteArray Party::insertRow(const QByteArray& sender, qint64 stamp, qint64 direction,
                            const std::optional<QByteArray>& encrypted, const std::optional<QByteArray>& text,
                            qint64 floor, qint64 value)
{
    RecordModel r;
    r.txid = newTxid();
    r.floor = floor;
    // A party without an account still needs a recipient; 32 bytes of 1 keep it different from the
    // all-zero sender used by addMoney.
    r.recipient = _account.addressHash.isEmpty() ? QByteArray(32, 1) : _account.addressHash;
    r.sender = sender;
    r.stamp = stamp;
    r.value = value;
    r.direction = direction;
    r.encrypted = encrypted;
    r.text = text;
    r.test = QStringLiteral("# floor=%1 used=0").arg(floor);
    if (_db->recordDao().insert(r) < 1)
        throw std::runtime_error("row not inserted");
    return r.txid;
}

QList<QByteArray> Party::outbox()
{
    QList<QByteArray> packets;
    // The uid settles the order of packets that share a stamp.
    SQLite::Statement q(_db->database(), "SELECT content FROM Dart ORDER BY stamp, uid");
    while (q.executeStep())
        packets.append(QByteArray(static_cast<const char*>(q.getColumn(0).getBlob()), q.getColumn(0).getBytes()));
    return packets;
}

qint64 Party::count(const char* sql)
{
    SQLite::Statement q(_db->database(), sql);
    if (!q.executeStep())
        return 0;
    return q.getColumn(0).getInt64();
}

// Each early return leaves `ok` false, though the record and some inputs or outputs may already be
// filled in, so callers must check `ok` before using the rest.
Upload decodeUpload(const QByteArray& packet)
{
    Upload up;
    if (packet.size() < PacketProtocol::headerSize)
        return up;
    const auto header = PacketProtocol::parseHeader(packet.left(PacketProtocol::headerSize));
    if (!header || header->cmd != Protocol::cmdTransaction)
        return up;
    up.record = packet.mid(PacketProtocol::headerSize);
    // Length and CRC cover everything after the header: a header saying 100 with 101 bytes behind
    // it is rejected.
    if (header->length != up.record.size() || header->crc != Crc::crc16(up.record, 0, up.record.size()))
        return up;
    const auto walked = TxRecord::walk(up.record);
    if (!walked)
        return up;
    // Ids and signatures are appended together, so the same index in both lists means the same
    // input.
    for (qsizetype i = 0; i < walked->inputRecords.size(); ++i) {
        const auto in = walked->input(i);
        if (!in)
            return up;
        up.inputIds.append(in->prevOutputId);
        up.signatures.append(in->signature);
    }
    for (qsizetype i = 0; i < walked->outputRecords.size(); ++i) {
        const auto out = walked->output(i);
        if (!out)
            return up;
        up.outputs.append(
            {out->recipient, out->sender, out->value, out->stamp, out->direction, out->encrypted, out->text});
    }
    up.ok = true;
    return up;
}

std::optional<QByteArray> decryptBlocks(const QByteArray& cipher, const AccountModel& account)
{
    QByteArray plain;
    // An RSA-4096 block is 512 bytes, so 1024 bytes are decrypted as two blocks, at 0 and 512, and
    // joined in order. An empty cipher gives an empty result, not none.
    for (qsizetype at = 0; at < cipher.size(); at += 512) {
        auto part = RsaHelper::decryptByPrivateKey(cipher.mid(at, 512), account.privateKey);
        if (!part)
            return std::nullopt;
        plain.append(*part);
    }
    return plain;
}

} // namespace messaging
