/*
 * Writes a synthetic chain into an empty node store. planFor turns the node's options into a Plan,
 * and build checks that plan before its first write. Floor 1 mints one output per text; each later
 * floor holds one signed, encrypted text that spends its own output. Texts are therefore built
 * side by side, but floors are linked one after another, since each hash takes in the previous
 * one.
 */
#include "devnode/devnode_chain_builder.h"

#include "core/crypto/base58.h"
#include "core/crypto/rsa_helper.h"
#include "core/crypto/security_service.h"
#include "core/models/tx_in.h"
#include "core/models/tx_out.h"
#include "core/models/tx_record.h"
#include "core/services/message_codec.h"
#include "core/services/message_service.h"
#include "devnode/devnode_floor.h"
#include "devnode/devnode_ledger.h"
#include "devnode/devnode_options.h"
#include "devnode/devnode_store.h"

#include <QDateTime>
#include <QFile>
#include <QList>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include <numeric>
#include <vector>

namespace {

// Must stay above 1.5 seconds: a text is stamped 1,500 ms before its floor and should still fall
// after the floor below.
constexpr qint64 floorSpacingSeconds = 2;
// Texts are built and written this many at a time, so memory stays flat for any length of chain.
constexpr int chunkTexts = 2000;

// What one worker hands back. A failed key operation shows as ok left false, and build turns that
// into an error once the chunk is done.
struct Built
{
    QByteArray record;
    bool ok = false;
};

} // namespace

// The same floor number gives the same text. For floor 2 the prefix is 9 characters and the filler
// 49, so 25 fillers make 1,234 characters, cut to 1,200. All of it is ASCII, so characters and
// UTF-8 bytes count the same.
QString DevnodeChainBuilder::textOf(qint32 floor)
{
    QString text = QStringLiteral("Floor %1: ").arg(floor);
    const QString filler = QStringLiteral("the quick catch-up test text fills three blocks. ");
    while (text.size() < 1200)
        text += filler;
    text.truncate(1200);
    return text;
}

// Leaves senderPkcs8 empty, so build makes a new sender. With neither a key file nor an address
// the recipient stays empty too, and it is build that refuses such a plan.
std::optional<DevnodeChainBuilder::Plan> DevnodeChainBuilder::planFor(const DevnodeOptions& options, QString* error)
{
    auto fail = [&](const QString& why) -> std::optional<Plan> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    Plan plan;
    plan.texts = options.buildTexts;
    plan.topTimeSeconds = QDateTime::currentSecsSinceEpoch();
    // A thread count of zero or less means one per core, held between 1 and 8: 16 cores give 8. A
    // count asked for explicitly is not capped.
    plan.threads = options.buildThreads > 0 ? options.buildThreads : qBound(1, QThread::idealThreadCount(), 8);
    if (!options.payKeyFile.isEmpty()) {
        QFile file(options.payKeyFile);
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read %1").arg(options.payKeyFile));
        const QByteArray bytes = file.readAll();
        std::optional<RsaPublicKey> key = RsaHelper::parsePublicKeyFromX509(bytes);
        QByteArray x509 = bytes;
        // The file may hold raw DER or the same bytes as hex text. DER is tried first on the
        // untouched bytes; trimming is only for the hex form, which often ends in a newline.
        if (!key) {
            x509 = QByteArray::fromHex(bytes.trimmed());
            key = RsaHelper::parsePublicKeyFromX509(x509);
        }
        if (!key)
            return fail(QStringLiteral("%1 holds no X.509 public key").arg(options.payKeyFile));
        plan.recipientKey = key;
        // Hashes the key as re-encoded, not the file's bytes, so the address matches the one build
        // computes when it compares key and recipient.
        plan.recipient = RsaHelper::sha256(RsaHelper::encodePublicKeyToX509(*key));
    }
    if (!options.payAddress.isEmpty()) {
        const std::optional<QByteArray> address = Base58::decodeWithCheck(options.payAddress.trimmed());
        // A correct checksum says nothing about length, so the size is tested as well.
        if (!address || address->size() != TxOut::addressSize)
            return fail(QStringLiteral("not an address: %1").arg(options.payAddress));
        if (!plan.recipient.isEmpty() && plan.recipient != *address)
            return fail(QStringLiteral("--pay-address is not the address of --pay-key"));
        plan.recipient = *address;
    }
    return plan;
}

// Every check on the plan, the store and the sender's key comes before the first write, so a
// refused plan leaves the store as it was.
std::optional<DevnodeChainBuilder::Result> DevnodeChainBuilder::build(DevnodeStore& store, const Plan& plan,
                                                                      QString* error)
{
    auto fail = [&](const QString& why) -> std::optional<Result> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (plan.texts < 1)
        return fail(QStringLiteral("a chain needs at least one text"));
    if (plan.recipient.size() != TxOut::addressSize)
        return fail(QStringLiteral("the recipient is not a 32-byte address"));
    // Otherwise the texts would be encrypted to a key that is not the one behind the address they
    // are paid to.
    if (plan.recipientKey && RsaHelper::sha256(RsaHelper::encodePublicKeyToX509(*plan.recipientKey)) != plan.recipient)
        return fail(QStringLiteral("the recipient's key does not belong to its address"));
    if (!store.loadFloors().isEmpty())
        return fail(QStringLiteral("the data file already holds a chain"));

    QByteArray pkcs8 = plan.senderPkcs8;
    if (pkcs8.isEmpty())
        pkcs8 = RsaHelper::encodePrivateKeyToPKCS8(RsaHelper::generateRsaKeyPair().privateKey);
    const std::optional<AccountModel> loaded = SecurityService::accountFromPkcs8(pkcs8, 0);
    if (!loaded)
        return fail(QStringLiteral("the sender's key does not load"));
    Result result;
    result.sender = *loaded;
    const AccountModel& sender = result.sender;
    // Without the user's key the contact's copy is encrypted to the sender instead: the chain has
    // the same shape, but the user cannot read the texts.
    const RsaPublicKey recipientKey = plan.recipientKey.value_or(sender.publicKey);

    const qint32 topFloor = plan.texts + 1;
    // Counts back from the top. With 3 texts and a top time of 1000, topFloor is 4, firstTime is
    // 994 and the floors stand at 994, 996, 998 and 1000.
    const qint64 firstTime = plan.topTimeSeconds - (topFloor - 1) * floorSpacingSeconds;
    auto timeOf = [&](qint32 floor) { return firstTime + (floor - 1) * floorSpacingSeconds; };

    // Floor 1: the money every text spends, one output per text, so the texts do not depend on
    // each other's change and can be signed side by side.
    QList<QByteArray> mints;
    QList<QByteArray> spendable;
    spendable.reserve(plan.texts);
    // For 2,500 texts this makes three records of 1,000, 1,000 and 500 outputs.
    for (int first = 0; first < plan.texts; first += mintOutputsPerRecord) {
        QList<TxOut> outs;
        const int n = qMin(mintOutputsPerRecord, plan.texts - first);
        for (int j = 0; j < n; ++j) {
            TxOut o;
            o.recipient = sender.addressHash;
            o.sender = DevnodeLedger::zeroAddress();
            o.value = mintValue;
            // first + j gives each minted output its own millisecond across all records, so two
            // full records never have equal contents and thus the same transaction id.
            o.stamp = timeOf(1) * 1000 + first + j;
            o.direction = TxOut::directionPay;
            outs.append(o);
        }
        const QByteArray record = TxRecord::encode({}, outs);
        const QByteArray txId = TxRecord::transactionId(record);
        // Appended in text order, so text number index spends spendable[index].
        for (int j = 0; j < n; ++j)
            spendable.append(TxOut::makeOutputId(txId, quint32(j)));
        mints.append(record);
    }
    DevnodeFloor previous = DevnodeFloor::make(1, DevnodeLedger::zeroAddress(), timeOf(1), mints);
    store.saveFloors({previous});
    mints.clear();

    // Each text as the program's text send makes it: the contact's copy on the paying output,
    // the sender's copy on the change.
    auto buildText = [&](int index) {
        // Runs on the pool's threads, so it may only read what it captures; everything it makes
        // goes into its own Built.
        Built b;
        const qint32 floor = index + 2;
        const QByteArray plain = textOf(floor).toUtf8();
        const auto forRecipient = MessageCodec::encryptChunks(plain, recipientKey);
        const auto forSelf = MessageCodec::encryptChunks(plain, sender.publicKey);
        const QByteArray& spend = spendable.at(index);
        // The signed message is the id of the output being spent, which is what DevnodeLedger
        // checks the signature against.
        const auto signature = RsaHelper::signRsa(spend, sender.privateKey);
        if (!forRecipient || !forSelf || !signature)
            return b;
        TxIn in;
        in.prevOutputId = spend;
        in.signature = *signature;
        // 1.5 seconds before its own floor, which is half a second after the floor below.
        const qint64 t = timeOf(floor) * 1000 - 1500;
        TxOut toUser;
        toUser.recipient = plan.recipient;
        toUser.sender = sender.addressHash;
        toUser.value = MessageService::textToContact;
        toUser.stamp = t;
        toUser.direction = TxOut::directionPay;
        toUser.encrypted = *forRecipient;
        TxOut change;
        change.recipient = sender.addressHash;
        change.sender = plan.recipient;
        // The two outputs together fall short of the input by textCost less textToContact; that
        // part goes to no one.
        change.value = mintValue - MessageService::textCost;
        change.stamp = t + 1;
        change.direction = TxOut::directionChange;
        change.encrypted = *forSelf;
        b.record = TxRecord::encode({in}, {toUser, change});
        b.ok = true;
        return b;
    };

    QThreadPool pool;
    pool.setMaxThreadCount(qMax(1, plan.threads));
    for (int first = 0; first < plan.texts; first += chunkTexts) {
        std::vector<int> indexes(size_t(qMin(chunkTexts, plan.texts - first)));
        std::iota(indexes.begin(), indexes.end(), first);
        // The results come back in the order of the indexes, whichever thread finished first, so
        // built[i] belongs to text first + i.
        const QList<Built> built = QtConcurrent::blockingMapped<QList<Built>>(&pool, indexes, buildText);
        QList<DevnodeFloor> floors;
        floors.reserve(built.size());
        for (qsizetype i = 0; i < built.size(); ++i) {
            if (!built.at(i).ok)
                return fail(QStringLiteral("signing or encrypting the text of floor %1 failed").arg(first + i + 2));
            const qint32 floor = qint32(first + i + 2);
            // Has to run in floor order on one thread: previous.hash is the link to the floor just
            // made, also across chunks.
            previous = DevnodeFloor::make(floor, previous.hash, timeOf(floor), {built.at(i).record});
            floors.append(previous);
        }
        store.saveFloors(floors);
    }

    // The user's client asks the node for the key of whoever wrote to it.
    store.saveKey(sender.addressHash, sender.publicKeyX509);
    // With the user's key known from the start, the node can verify what the user uploads without
    // being sent the key first.
    if (plan.recipientKey) {
        const QByteArray x509 = RsaHelper::encodePublicKeyToX509(*plan.recipientKey);
        store.saveKey(RsaHelper::sha256(x509), x509);
    }
    result.topFloor = topFloor;
    return result;
}
