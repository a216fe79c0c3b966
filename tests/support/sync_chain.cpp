/*
 * Builds wire-format test data by joining fixed-width fields, with integers in big-endian order.
 * Sub-records are joined into a transaction record, and Chain wraps each floor's data into a block
 * linked to the one below by its hash. Ids and hashes that are too long are cut to their field
 * width, but short ones are not padded, so callers pass them at full length.
 */
#include "sync_chain.h"

#include <QCryptographicHash>
#include <QtEndian>

namespace sync_chain {

QByteArray be32(qint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian<qint32>(v, b.data());
    return b;
}

QByteArray be64(qint64 v)
{
    QByteArray b(8, '\0');
    qToBigEndian<qint64>(v, b.data());
    return b;
}

QByteArray zeros(int n) { return QByteArray(n, '\0'); }

QByteArray sha256(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256); }

QByteArray address(int n) { return sha256("address-" + QByteArray::number(n)); }

QByteArray subRecord(quint8 type, const QByteArray& body)
{
    QByteArray out;
    out.append(char(type));
    out.append(be32(qint32(body.size())));
    out.append(body);
    return out;
}

QByteArray txIn(const QByteArray& prevOutputId, const QByteArray& signature)
{
    return subRecord(3, prevOutputId.left(36) + be32(qint32(signature.size())) + signature);
}

QByteArray txOut(const QByteArray& recipient, const QByteArray& sender, qint64 value, qint64 stamp, quint8 direction,
                 const QByteArray& encrypted, const std::optional<QByteArray>& text)
{
    QByteArray body = recipient.left(32) + sender.left(32) + be64(value) + be64(stamp);
    body.append(char(direction));
    body.append(be32(qint32(encrypted.size())));
    body.append(encrypted);
    // An absent text and an empty one give the same bytes: neither the length nor the text is
    // written.
    if (text && !text->isEmpty())
        body.append(be32(qint32(text->size())) + *text);
    return subRecord(4, body);
}

QByteArray txRecord(const QList<QByteArray>& parts) { return subRecord(1, parts.join()); }

// 36 bytes, the length txIn takes; spendMarker puts the index first instead.
QByteArray outputId(const QByteArray& record, quint32 index) { return sha256(record) + be32(qint32(index)); }

QByteArray spendMarker(const QByteArray& record, quint32 inputIndex)
{
    return be32(qint32(inputIndex)) + sha256(record);
}

QByteArray block(const QByteArray& prevHash, const QByteArray& hash, qint32 floor, const QByteArray& data,
                 qint64 timeSeconds, std::optional<qint32> dataLength)
{
    // A given dataLength replaces the true size in the header, so a test can announce more or less
    // data than follows.
    return prevHash.left(32) + hash.left(32) + be32(floor) + be32(dataLength.value_or(qint32(data.size())))
        + be64(timeSeconds) + data;
}

QByteArray announcement(qint32 floor, const QByteArray& prevHash, const std::optional<QByteArray>& endpoint)
{
    QByteArray out = be32(floor) + zeros(4) + prevHash.left(32) + zeros(4);
    if (endpoint) {
        out.append(char(quint8(endpoint->size())));
        out.append(*endpoint);
    }
    return out;
}

int Chain::addFloor(const QByteArray& data)
{
    _data.append(data);
    _saltAt.append(_salt);
    return top();
}

QByteArray Chain::hashOf(int floor) const
{
    if (floor <= 0)
        return zeros(32);
    // A floor not added yet has the hash it will get when it is added with the current salt
    // (an announcement may name a floor above the top).
    const QByteArray& salt = floor <= _saltAt.size() ? _saltAt[floor - 1] : _salt;
    // After truncate(2), setSalt with another salt and addFloor, floors 1 and 2 keep their hashes
    // and floor 3 gets a new one.
    return sha256(salt + "/floor/" + QByteArray::number(floor));
}

QByteArray Chain::bundle(int from, int to) const
{
    // From floor 1 the first previous hash is 32 zero bytes; `to` must not pass top(), since
    // dataOf indexes the stored floors. With from above to, the bundle is empty.
    QByteArray out;
    for (int f = from; f <= to; ++f)
        out.append(block(hashOf(f - 1), hashOf(f), f, dataOf(f), timeOf(f)));
    return out;
}

} // namespace sync_chain
