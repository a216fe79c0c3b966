#pragma once
// Settings of a development ledger node: where it listens, where it keeps its chain, how often it
// makes floors, and the rules of its gifts. The defaults are what the demo and the program expect.

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

struct DevnodeOptions
{
    QHostAddress listenAddress = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 8194;        // 0: the system picks a free port (tests); DevnodeServer::port() tells it
    QString dataFile;           // SQLite file holding the chain, keys, gifts and pending uploads; empty: memory only
    int floorMs = 2000;         // a floor every this many milliseconds; 0: floors only through makeFloor()
    int pendingCheckMs = 30000; // command 226 to every connection this often; 0: never by itself

    // A gift of giftValue units is made to an address whose known public key matches it, when its
    // balance (pending included) is below giftBelow and it had no gift in the last giftIntervalMs.
    qint64 giftValue = 1'000'000'000; // $1.00
    qint64 giftBelow = 100'000'000;   // $0.10
    qint64 giftIntervalMs = 24LL * 3600 * 1000;

    int maxFloorsPerBundle = 64;               // floors in one 196 bundle (at least one is always sent)
    qint64 maxBundleBytes = 8LL * 1024 * 1024; // a bundle stops growing past this size
    qint32 maxUploadBytes = 5242880;           // largest transaction record accepted with 193
    qint32 maxPacketBytes = 6 * 1024 * 1024;   // a peer announcing a bigger payload is disconnected

    // Endpoint text sent with every floor announcement; empty: "127.0.0.1:" and the listening port.
    QString announcedEndpoint;

    // The version object sent with 198 on connect.
    qint64 verCode = 1;
    QString verName = QStringLiteral("1.0.0");
    QString verDesc = QStringLiteral("Ostrel development node");
    QString verLink;

    // A chain to build into dataFile before serving (see DevnodeChainBuilder): this many floors
    // with one text each, paying the address (text form) or the owner of the public key in the
    // file (X.509 DER, raw or hex), whose key then also encrypts the texts.
    int buildTexts = 0;
    QString payAddress;
    QString payKeyFile;
    int buildThreads = 0; // 0: as many as the machine has, at most 8

    // This share of new uploads (percent) is refused with the normal refusal (227) although it
    // is valid, drawn from a generator seeded with refuseSeed: how a client copes with a busy
    // or disagreeing node, repeatable run after run. Repeated uploads of a transaction the node
    // already holds are never refused, those of a refused one always.
    int refusePercent = 0;
    quint32 refuseSeed = 1;

    // Reads command-line arguments (without the program name): --port N, --data FILE,
    // --floor-ms N, --pending-check-ms N, --gift-units N, --gift-below-units N,
    // --gift-interval-ms N, --endpoint HOST:PORT, --listen ADDRESS, --build-chain N,
    // --pay-address ADDR, --pay-key FILE, --build-threads N, --refuse-percent N, --seed N. Gives none and sets error
    // for an unknown option or a bad value.
    static std::optional<DevnodeOptions> fromArguments(const QStringList& arguments, QString* error);
    // The usage text printed for --help and after a bad argument.
    static QString usage();
};
