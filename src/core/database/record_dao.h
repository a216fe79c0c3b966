#pragma once
// The user's local ledger (table Record): money and message content of every output paid to
// the user. Every operation is one statement (insert reads first) and throws SQLite::Exception
// on failure; nothing is caught here.

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>
#include <utility>

#include "core/database/prepared_statement.h"
#include "core/models/payment.h"
#include "core/models/record_model.h"

class RecordDao
{
public:
    // A spend that is known locally but not (or no longer) seen on the chain keeps its record out
    // of the spendable set for this many accepted floors (see decreaseUsedOfNull).
    static constexpr qint64 reservationFloors = 10;

    explicit RecordDao(SQLite::Database& connection);

    // Sum of unspent values; 0 when none.
    qint64 getBalance();
    // Sum of unspent values at floor <= topFloor - 5; 0 when none.
    qint64 getPayableBalance(qint64 topFloor);
    // The same sums for showing: values are the server's word, and outputs summing past 64 bits
    // would make the plain sums throw on every refresh, so these give the sum clamped instead.
    qint64 getBalanceClamped();
    qint64 getPayableBalanceClamped(qint64 topFloor);
    // What a publication of the ledger shows: both clamped sums and countForWallet(topFloor),
    // read together so the unspent rows are walked once for the balance, the payable balance and
    // the count.
    struct Sums
    {
        qint64 balance = 0;
        qint64 payable = 0;
        qint64 walletCount = 0;
    };
    Sums getSums(qint64 topFloor);
    // Unspent outputs at floor <= topFloor - 5, in SQLite's order.
    QList<Payment> getPayable(qint64 topFloor);
    // As getPayable, largest value first (of equal values the row stored first), at most 1000.
    QList<Payment> getBigPayable(qint64 topFloor);
    // The rows getPayable (or, largestFirst, getBigPayable) gives, in its order, read only until
    // their values sum to at least `need` (at least one row): a send needs a few records, not
    // every one.
    QList<Payment> getPayableUntil(qint64 topFloor, qint64 need, bool largestFirst);
    // The sum of those rows (getPayable's order): the payable balance where it is below `need`,
    // else a value of at least `need`, read without walking every payable row.
    qint64 payableUpTo(qint64 topFloor, qint64 need);
    // Rows without content (encrypted, text none), newest stamp first: unspent, pending, revoked
    // and spent within the last 40 floors.
    QList<RecordModel> getAllForWallet(qint64 topFloor);

    // A row of the wallet list with its place in it: newest stamp first, and of equal stamps the
    // row stored last first (the order the stamp index gives, so a page is read off the index).
    struct WalletRow
    {
        qint64 rowId = 0;
        RecordModel record;
    };
    // Whether a row belongs in the wallet list at `topFloor` (the condition of getAllForWallet).
    static bool inWallet(const RecordModel& record, qint64 topFloor);
    // Up to `limit` rows of the wallet list that come after (stamp, rowId) in its order.
    QList<WalletRow> getWalletPage(qint64 topFloor, qint64 afterStamp, qint64 afterRowId, int limit);
    // The row of that txid as the wallet list reads it, whether it belongs in the list or not.
    std::optional<WalletRow> getWalletRow(const QByteArray& txid);
    // How many rows the wallet list holds at `topFloor`.
    qint64 countForWallet(qint64 topFloor);
    // Rows without content with floor < given floor and used > 0.
    QList<RecordModel> getAllBelowUsed(qint64 floor);
    // Rows without content of one floor.
    QList<RecordModel> getFloor(qint64 floor);
    std::optional<RecordModel> getRecord(const QByteArray& txid);
    // Rows with that other party stamped after the time.
    qint64 getUnread(const QByteArray& sender, qint64 time);
    // As getUnread, counting only the rows whose row number is at most `lastRowId`.
    qint64 getUnreadThrough(const QByteArray& sender, qint64 time, qint64 lastRowId);
    // The highest row number in the table (0 when empty). Rows are numbered in the order they
    // are stored, so a count taken with getUnreadThrough(…, maxRowId()) can be brought forward
    // by the rows getStoredAfter gives, as long as no row was deleted in between.
    qint64 maxRowId();
    // Who sent the rows numbered after `rowId`, and when, in the order they were stored.
    struct StoredRow
    {
        qint64 rowId = 0;
        QByteArray sender;
        qint64 stamp = 0;
    };
    QList<StoredRow> getStoredAfter(qint64 rowId);
    // The newest row with that other party stamped before the time (one of them on a tie).
    std::optional<RecordModel> getOneMessageFromUserBefore(const QByteArray& sender, qint64 time);
    // The oldest row with that other party stamped after the time (one of them on a tie).
    std::optional<RecordModel> getOneMessageFromUserAfter(const QByteArray& sender, qint64 time);

    // A new txid is inserted (nothing on a conflict) and its row number given; a known one is
    // moved to the model's floor when that is lower (note "\n# update floor from A to B") and
    // 0 is given. Nothing else of a stored row changes.
    qint64 insert(const RecordModel& model);
    void deleteFloor(qint64 floor);
    // Deletes rows stamped before the time and placed above the top floor; gives how many.
    qint64 deleteHomelessItem(qint64 time, qint64 topFloor);

    // Moves a row to a floor and appends the note.
    void updateFloor(const QByteArray& txid, qint64 floor, const QString& note);
    // Marks a row spent at `used` by `usedby` when no spender is known yet or the new floor is
    // lower; gives the number of rows changed.
    qint64 setUsed(const QByteArray& txid, const QByteArray& usedby, qint64 used, const QString& note);
    // Without usedBy: sets used (when it differs) and appends the note. With usedBy: sets used
    // and usedby unconditionally; an empty usedBy clears usedby to NULL.
    void setUsedWithoutCondition(const QByteArray& txid, qint64 used, const QString& note,
                                 const std::optional<QByteArray>& usedBy = std::nullopt);
    // The user's own unspent change above `floor` (pending change last), as (floor, value),
    // lowest floor first; at most a thousand.
    QList<std::pair<qint64, qint64>> changeAbove(qint64 floor);
    // Reserves a row for `used` floors unless the ledger showed it spent (usedby set): a spend
    // seen, even by the very transaction being sent again, is never overwritten. True when set.
    bool reserveUnlessSpent(const QByteArray& txid, qint64 used, const QString& note);
    // Counts every pending spend (used > 0, usedby NULL) down by one; gives the rows changed.
    qint64 decreaseUsedOfNull(const QString& note);
    // Ends the reservation of a record at once (a send that spent it was refused); a spend the
    // ledger showed is left alone. True when it was reserved.
    bool releaseReservation(const QByteArray& txid, const QString& note);
    // Rows whose reservation ends at the next count (used = 1, usedby NULL).
    QList<QByteArray> endingReservations();
    // As decreaseUsedOfNull, except that the rows named in `held` whose reservation would end
    // now stay at 1; gives the rows changed.
    qint64 decreaseUsedOfNullExcept(const QString& note, const QSet<QByteArray>& held);

private:
    QList<Payment> _payments(PreparedStatement& statement, qint64 topFloor);
    QList<RecordModel> _records(PreparedStatement& statement, qint64 parameter);
    qint64 _clampedSum(PreparedStatement& sum, PreparedStatement& values, std::optional<qint64> topFloor);
    std::optional<RecordModel> _oneMessage(PreparedStatement& statement, const QByteArray& sender, qint64 time);

    PreparedStatement _getBalance;
    PreparedStatement _getPayableBalance;
    PreparedStatement _unspentValues;
    PreparedStatement _payableValues;
    PreparedStatement _getPayable;
    PreparedStatement _getBigPayable;
    PreparedStatement _getBigPayableFirst;
    PreparedStatement _getAllForWallet;
    PreparedStatement _getWalletPage;
    PreparedStatement _getWalletRow;
    PreparedStatement _countForWallet;
    PreparedStatement _unspentSumCount;
    PreparedStatement _countForWalletBesidesUnspent;
    PreparedStatement _getAllBelowUsed;
    PreparedStatement _getFloor;
    PreparedStatement _getRecord;
    PreparedStatement _getUnread;
    PreparedStatement _getUnreadThrough;
    PreparedStatement _maxRowId;
    PreparedStatement _storedAfter;
    PreparedStatement _getBefore;
    PreparedStatement _getAfter;
    PreparedStatement _insert;
    PreparedStatement _deleteFloor;
    PreparedStatement _deleteHomeless;
    PreparedStatement _updateFloor;
    PreparedStatement _setUsed;
    PreparedStatement _setUsedPlain;
    PreparedStatement _setUsedBy;
    PreparedStatement _decreaseUsed;
    PreparedStatement _endingReservations;
    PreparedStatement _decreaseLonger;
    PreparedStatement _endReservation;
    PreparedStatement _releaseReservation;
    PreparedStatement _reserveUnspent;
    PreparedStatement _changeAbove;
};
