#pragma once
// The command bytes of the wire protocol, shared by the sync client, the message service, the
// development server and the fuzz targets, so a number is written down exactly once.

#include "core/models/record_model.h"

#include <QtGlobal>

namespace Protocol {

enum Command : quint8 {
    cmdFloorAnnouncement = 160, // server: a new top floor, its hash, optionally an endpoint
    cmdHello = 192,             // client: the account's address
    cmdTransaction = 193,       // both ways: one transaction record (an upload, or a pending one)
    cmdPendingList = 194,       // server: the pending transactions that concern the address
    cmdAskPendingList = 195,    // client: asks for 194
    cmdBlockBundle = 196,       // server: the floors after the one asked for
    cmdQueryNext = 197,         // client: its floor and that floor's hash
    cmdAppInfo = 198,           // server: the newest program version, as JSON
    cmdPublicKey = 199,         // both ways: an X.509 public key
    cmdAskPublicKey = 200,      // both ways: asks for the key of a 32-byte address
    cmdUploadAccepted = 224,    // server: upload accepted (also a repeated one)
    cmdUploadInvalid = 225,     // server: upload is no valid transaction
    cmdPendingCheck = 226,      // server: the client may drop stale pending records
    cmdUploadUnspendable = 227, // server: upload's inputs are not spendable
    cmdDropTopFloor = 228,      // server: the client's top floor is not on the chain
};

// Floor of a transaction that no floor holds yet: the floor its outputs are stored with.
inline constexpr qint64 unconfirmedFloor = RecordModel::unplacedFloor;

} // namespace Protocol
