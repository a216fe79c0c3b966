#pragma once
// Helpers shared by the node's tests: signed transactions built with the program's own encoders
// and fixture keys, and a raw protocol peer over a loopback socket.

#include "core/crypto/account_model.h"
#include "core/crypto/rsa_helper.h"
#include "core/models/tx_in.h"
#include "core/models/tx_out.h"
#include "core/models/tx_record.h"
#include "core/network/packet_protocol.h"
#include "core/network/packet_stream_reader.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QTcpSocket>
#include <QTest>

namespace devnode_test {

inline TxOut out(const QByteArray& recipient, const QByteArray& sender, qint64 value,
                 quint8 direction = TxOut::directionPay, qint64 stamp = 1700000000000)
{
    TxOut o;
    o.recipient = recipient;
    o.sender = sender;
    o.value = value;
    o.stamp = stamp;
    o.direction = direction;
    return o;
}

// A record spending `spends` signed with `signer`, paying `outputs`.
inline QByteArray signedTx(const AccountModel& signer, const QList<QByteArray>& spends, const QList<TxOut>& outputs)
{
    QList<TxIn> inputs;
    for (const QByteArray& id : spends) {
        TxIn in;
        in.prevOutputId = id;
        in.signature = RsaHelper::signRsa(id, signer.privateKey).value_or(QByteArray());
        inputs.append(in);
    }
    return TxRecord::encode(inputs, outputs);
}

inline QByteArray outputId(const QByteArray& record, quint32 index)
{
    return TxOut::makeOutputId(TxRecord::transactionId(record), index);
}

// One end of a connection to the node, reading packets as they come.
class RawPeer
{
public:
    bool connectTo(quint16 port)
    {
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        return socket.waitForConnected(5000);
    }
    void send(int cmd, const QByteArray& payload)
    {
        socket.write(PacketProtocol::makePacket(cmd, payload));
        socket.flush();
    }
    // Waits (running the event loop) until a packet with this command arrives; gives its payload.
    // Packets of other commands are kept in `seen`.
    std::optional<QByteArray> waitFor(int cmd, int timeoutMs = 5000)
    {
        QElapsedTimer t;
        t.start();
        while (true) {
            for (qsizetype i = 0; i < queue.size(); ++i) {
                if (queue.at(i).cmd == cmd) {
                    const QByteArray payload = queue.at(i).payload;
                    queue.remove(i);
                    return payload;
                }
            }
            if (t.elapsed() > timeoutMs)
                return std::nullopt;
            pump(20);
        }
    }
    // Runs the event loop for ms and collects whatever arrived.
    void pump(int ms)
    {
        QTest::qWait(ms);
        reader.feed(socket.readAll());
        while (auto p = reader.takePacket()) {
            queue.append(*p);
            seen.append(p->cmd);
        }
    }
    int count(int cmd) const
    {
        int n = 0;
        for (const auto& p : queue)
            n += p.cmd == cmd ? 1 : 0;
        return n;
    }
    bool closedByPeer(int timeoutMs = 3000)
    {
        QElapsedTimer t;
        t.start();
        while (socket.state() == QAbstractSocket::ConnectedState && t.elapsed() < timeoutMs)
            QTest::qWait(20);
        return socket.state() != QAbstractSocket::ConnectedState;
    }

    QTcpSocket socket;
    PacketStreamReader reader;
    QList<PacketStreamReader::Packet> queue;
    QList<int> seen;
};

} // namespace devnode_test
