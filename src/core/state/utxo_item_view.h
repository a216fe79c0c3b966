#pragma once
// One row of the wallet list: a ledger record with its short id, other party, amount text and
// status at the current floor.

#include "core/constants/app_constants.h"
#include "core/crypto/base58.h"
#include "core/models/record_model.h"

#include <QString>

// First that fits, with f the current floor: pendingConfirmation (floor above f - 5),
// pendingSpend (used, spender not yet seen on the chain), spent (used with a spender), confirmed.
enum class UtxoStatus { confirmed, pendingConfirmation, pendingSpend, spent };

struct UtxoItemView
{
    RecordModel record;
    QString shortTxid;   // lower-case hex, as "12345678...9abcdef0" once it has 8 digits or more
    QString counterpart; // 4 characters of the other party's (the sender column's) address text
    QString amountText;  // AppConstants::formatAmount of the value
    UtxoStatus status = UtxoStatus::confirmed;
    // The row's number in the store: of equal stamps the higher one is listed first.
    qint64 rowId = 0;

    static UtxoStatus statusOf(const RecordModel& record, qint64 currentFloor)
    {
        if (record.floor > currentFloor - 5)
            return UtxoStatus::pendingConfirmation;
        const bool hasSpender = record.usedby.has_value() && !record.usedby->isEmpty();
        if (record.used != 0)
            return hasSpender ? UtxoStatus::spent : UtxoStatus::pendingSpend;
        return UtxoStatus::confirmed;
    }

    static QString shortTxidOf(const QByteArray& txid)
    {
        const QString hex = QString::fromLatin1(txid.toHex());
        if (hex.size() < 8)
            return hex;
        return hex.left(8) + QStringLiteral("...") + hex.right(8);
    }

    // The sender column holds the other party of every record: who sent a received output, and
    // for the user's own change (odd direction) the contact the transaction went to. The
    // recipient is always the user, so it names no one.
    static QString counterpartOf(const RecordModel& record) { return Base58::encodeWithCheck(record.sender).mid(2, 4); }

    // The user's own change of a transaction sent to the other party.
    static bool isChange(const RecordModel& record) { return (record.direction & 1) != 0; }

    static QString statusName(UtxoStatus status)
    {
        switch (status) {
        case UtxoStatus::pendingConfirmation:
            return QStringLiteral("pendingConfirmation");
        case UtxoStatus::pendingSpend:
            return QStringLiteral("pendingSpend");
        case UtxoStatus::spent:
            return QStringLiteral("spent");
        case UtxoStatus::confirmed:
            break;
        }
        return QStringLiteral("confirmed");
    }

    static UtxoItemView fromRecord(const RecordModel& record, qint64 currentFloor)
    {
        return fromRecord(record, currentFloor, counterpartOf(record));
    }
    // With the other party's text already at hand (it is the same for every row of one sender).
    static UtxoItemView fromRecord(const RecordModel& record, qint64 currentFloor, QString counterpart)
    {
        UtxoItemView view;
        view.record = record;
        view.shortTxid = shortTxidOf(record.txid);
        view.counterpart = std::move(counterpart);
        view.amountText = AppConstants::formatAmount(record.value);
        view.status = statusOf(record, currentFloor);
        return view;
    }

    bool operator==(const UtxoItemView&) const = default;
};
