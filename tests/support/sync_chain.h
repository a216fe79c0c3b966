#pragma once
// Byte builders for sync tests: transaction records, floors, bundles and announcements, written
// out byte by byte here (not with the program's encoders) so tests check the client against the
// wire layout itself.

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace sync_chain {

QByteArray be32(qint32 v);
QByteArray be64(qint64 v);
QByteArray zeros(int n);
QByteArray sha256(const QByteArray& bytes);
// A 32-byte address made from a small number (not a real key digest).
QByteArray address(int n);

QByteArray subRecord(quint8 type, const QByteArray& body);
QByteArray txIn(const QByteArray& prevOutputId, const QByteArray& signature = QByteArray(8, 's'));
QByteArray txOut(const QByteArray& recipient, const QByteArray& sender, qint64 value, qint64 stamp,
                 quint8 direction = 0, const QByteArray& encrypted = {},
                 const std::optional<QByteArray>& text = std::nullopt);
// Type-1 record whose body is the given sub-records in order.
QByteArray txRecord(const QList<QByteArray>& parts);
// Output id: SHA-256 of the record followed by the 4-byte index.
QByteArray outputId(const QByteArray& record, quint32 index);
// Spend marker: 4-byte input index followed by the SHA-256 of the record.
QByteArray spendMarker(const QByteArray& record, quint32 inputIndex);

// One block: previous hash, hash, floor, data length, time in seconds, data.
QByteArray block(const QByteArray& prevHash, const QByteArray& hash, qint32 floor, const QByteArray& data,
                 qint64 timeSeconds, std::optional<qint32> dataLength = {});

// Floor announcement (command 160), optionally with an endpoint text.
QByteArray announcement(qint32 floor, const QByteArray& prevHash,
                        const std::optional<QByteArray>& endpoint = std::nullopt);

// A server-side chain: floor i (1-based) has a deterministic hash, time 1,700,000,000 + i seconds
// and whatever data the test puts in it.
class Chain
{
public:
    explicit Chain(const QByteArray& salt = "main") : _salt(salt) {}
    // Appends a floor with the given data (sub-records); gives its number.
    int addFloor(const QByteArray& data = {});
    int top() const { return int(_data.size()); }
    QByteArray hashOf(int floor) const; // 32 zero bytes for floor 0
    qint64 timeOf(int floor) const { return 1700000000LL + floor; }
    const QByteArray& dataOf(int floor) const { return _data[floor - 1]; }
    void setData(int floor, const QByteArray& data) { _data[floor - 1] = data; }
    // Blocks from..to (inclusive) as one bundle payload.
    QByteArray bundle(int from, int to) const;
    // Drops floors above top.
    void truncate(int top)
    {
        _data.resize(top);
        _saltAt.resize(top);
    }
    void setSalt(const QByteArray& salt) { _salt = salt; }

private:
    QByteArray _salt;
    QList<QByteArray> _data;
    QList<QByteArray> _saltAt; // the salt each floor was made with
};

} // namespace sync_chain
