/*
 * Runs the SQL behind the local ledger in table Record and turns its rows into payments, records,
 * sums and counts. The constructor hands each statement its text, and a method then opens a Use on
 * one of them, binds by position, steps or executes, and lets the Use go out of scope. The state
 * of a row lies in two columns: used = 0 is unspent, used above 0 with usedby NULL is a
 * reservation counting down, and with usedby set used is compared as the floor of the spend.
 * Methods that reserve, count down or release therefore test usedby IS NULL, so a known spender is
 * not overwritten by them. The wallet list, its pages and its counts share one condition and must
 * agree on it.
 */
#include "core/database/record_dao.h"

#include <SQLiteCpp/Exception.h>
#include <cstring>
#include <limits>

// The wallet and floor lists leave out the content columns, which can hold whole files.
#define WALLET_CONDITION "(used > (? - 40) OR used = 0 OR usedby IS NULL)"
// Readers of these rows look columns up by name, and getWalletPage and getWalletRow put rowid in
// front, so this list has to stay free of a leading or trailing comma.
#define RECORD_LIST_COLUMNS "txid,floor,used,usedby,recipient,sender,stamp,value,direction,test"
#define RECORD_LIST_SELECT "SELECT " RECORD_LIST_COLUMNS " FROM Record "

// A plain ? takes the next number in the order of the text, so a value needed twice is bound
// twice; ?1 can be repeated and is bound once. Changing a text means checking the bind calls of
// its method. The updates wrap test in COALESCE because NULL || note is NULL in SQL, which would
// lose the note on a row that has none yet.
RecordDao::RecordDao(SQLite::Database& c)
    : _getBalance(c, "SELECT sum(value) as total FROM Record WHERE used = 0"),
      _getPayableBalance(c, "SELECT sum(value) as total FROM Record WHERE used = 0 AND floor <= (? - 5)"),
      _unspentValues(c, "SELECT value FROM Record WHERE used = 0"),
      _payableValues(c, "SELECT value FROM Record WHERE used = 0 AND floor <= (? - 5)"),
      _getPayable(c, "SELECT txid,value,used FROM Record WHERE used = 0 AND floor <= (? - 5)"),
      // Of equal values the row stored first comes first, so a shorter read gives the same
      // rows in the same order as the start of the full one.
      _getBigPayable(c,
                     "SELECT txid,value,used FROM Record WHERE used = 0 AND floor <= (? - 5) "
                     "ORDER BY value DESC, rowid LIMIT 1000"),
      // The largest first, only `limit` of them: sorted off the index alone, then only those
      // rows are read.
      _getBigPayableFirst(c,
                          "SELECT txid,value,used FROM Record WHERE rowid IN (SELECT rowid FROM Record "
                          "WHERE used = 0 AND floor <= (?1 - 5) ORDER BY value DESC, rowid LIMIT ?2) "
                          "ORDER BY value DESC, rowid"),
      _getAllForWallet(c, RECORD_LIST_SELECT "WHERE " WALLET_CONDITION " ORDER BY stamp DESC, rowid DESC"),
      _getWalletPage(c,
                     "SELECT rowid," RECORD_LIST_COLUMNS " FROM Record WHERE " WALLET_CONDITION
                     " AND (stamp < ? OR (stamp = ? AND rowid < ?)) ORDER BY stamp DESC, rowid DESC LIMIT ?"),
      _getWalletRow(c, "SELECT rowid," RECORD_LIST_COLUMNS " FROM Record WHERE txid = ? LIMIT 1"),
      // The list's condition split into parts that do not overlap, each a range of an index, so
      // the count walks index entries instead of the table.
      _countForWallet(c,
                      "SELECT (SELECT count(*) FROM Record WHERE used = 0)"
                      " + (SELECT count(*) FROM Record WHERE used > (?1 - 40) AND used != 0)"
                      " + (SELECT count(*) FROM Record WHERE used > 0 AND used <= (?1 - 40) AND usedby IS NULL)"
                      " + (SELECT count(*) FROM Record WHERE used < 0 AND used <= (?1 - 40) AND usedby IS NULL)"),
      _unspentSumCount(c,
                       "SELECT sum(value), count(*), sum(CASE WHEN floor <= (?1 - 5) THEN value END) "
                       "FROM Record WHERE used = 0"),
      _countForWalletBesidesUnspent(
          c,
          "SELECT (SELECT count(*) FROM Record WHERE used > (?1 - 40) AND used != 0)"
          " + (SELECT count(*) FROM Record WHERE used > 0 AND used <= (?1 - 40) AND usedby IS NULL)"
          " + (SELECT count(*) FROM Record WHERE used < 0 AND used <= (?1 - 40) AND usedby IS NULL)"),
      _getAllBelowUsed(c, RECORD_LIST_SELECT "WHERE floor < ? AND used > 0"),
      _getFloor(c, RECORD_LIST_SELECT "WHERE floor = ?"),
      _getRecord(c, "SELECT * FROM Record WHERE txid = ? LIMIT 1"),
      _getUnread(c, "SELECT count(*) as count FROM Record WHERE sender = ? AND stamp > ?"),
      _getUnreadThrough(c, "SELECT count(*) FROM Record WHERE sender = ? AND stamp > ? AND rowid <= ?"),
      _maxRowId(c, "SELECT max(rowid) FROM Record"),
      _storedAfter(c, "SELECT rowid, sender, stamp FROM Record WHERE rowid > ? ORDER BY rowid"),
      _getBefore(c,
                 "SELECT * FROM Record WHERE sender = ? AND stamp = "
                 "(SELECT MAX(stamp) FROM Record WHERE stamp < ? AND sender = ?) LIMIT 1"),
      _getAfter(c,
                "SELECT * FROM Record WHERE sender = ? AND stamp = "
                "(SELECT MIN(stamp) FROM Record WHERE stamp > ? AND sender = ?) LIMIT 1"),
      _insert(c,
              "INSERT OR IGNORE INTO Record (txid, floor, used, usedby, recipient, sender, "
              "stamp, value, direction, encrypted, text, test) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
      _deleteFloor(c, "DELETE FROM Record WHERE floor = ?"),
      _deleteHomeless(c, "DELETE FROM Record WHERE stamp < ? AND floor > ?"),
      _updateFloor(c, "UPDATE Record SET floor = ?, test = COALESCE(test, '') || ? WHERE txid = ?"),
      _setUsed(c,
               "UPDATE Record SET used = ?, usedby = ?, test = COALESCE(test, '') || ? "
               "WHERE txid = ? AND (usedby IS NULL OR used > ?)"),
      _setUsedPlain(c,
                    "UPDATE Record SET used = ?, test = COALESCE(test, '') || ? "
                    "WHERE txid = ? AND used != ?"),
      _setUsedBy(c,
                 "UPDATE Record SET used = ?, usedby = ?, test = COALESCE(test, '') || ? "
                 "WHERE txid = ?"),
      _decreaseUsed(c,
                    "UPDATE Record SET used = used - 1, test = COALESCE(test, '') || ? "
                    "WHERE used > 0 AND usedby IS NULL"),
      _endingReservations(c, "SELECT txid FROM Record WHERE used = 1 AND usedby IS NULL"),
      _decreaseLonger(c,
                      "UPDATE Record SET used = used - 1, test = COALESCE(test, '') || ? "
                      "WHERE used > 1 AND usedby IS NULL"),
      _endReservation(c,
                      "UPDATE Record SET used = 0, test = COALESCE(test, '') || ? "
                      "WHERE txid = ? AND used = 1 AND usedby IS NULL"),
      _releaseReservation(c,
                          "UPDATE Record SET used = 0, test = COALESCE(test, '') || ? "
                          "WHERE txid = ? AND used > 0 AND usedby IS NULL"),
      _reserveUnspent(c,
                      "UPDATE Record SET used = ?, test = COALESCE(test, '') || ? "
                      "WHERE txid = ? AND usedby IS NULL AND used != ?"),
      _changeAbove(c,
                   "SELECT floor, value FROM Record WHERE used = 0 AND floor > ? AND (direction & 1) = 1 "
                   "ORDER BY floor LIMIT 1000")
{}

// The caller has to bind first and keep its Use alive, since the column is read from the current
// row of that Use.
static qint64 sumOrZero(PreparedStatement::Use& use)
{
    // sum() over no rows is NULL, which counts as 0.
    if (!use.step())
        return 0;
    const SQLite::Column total = use.statement().getColumn(0);
    return total.isNull() ? 0 : static_cast<qint64>(total.getInt64());
}

// SQLite's sum() fails with an integer overflow when the total leaves 64 bits, and that exception
// reaches the caller; getBalanceClamped is the variant that absorbs it.
qint64 RecordDao::getBalance()
{
    auto use = _getBalance.use();
    return sumOrZero(use);
}

// With topFloor 100 the limit is 95: an unspent row at floor 95 is counted, one at floor 96 is
// not.
qint64 RecordDao::getPayableBalance(qint64 topFloor)
{
    auto use = _getPayableBalance.use();
    use.bind(1, topFloor);
    return sumOrZero(use);
}

// Lets SQLite add the values first and walks them one by one only after an overflow. Both
// statements must select the same rows and take the same parameter, or the two ways would give
// different balances.
qint64 RecordDao::_clampedSum(PreparedStatement& sum, PreparedStatement& values, std::optional<qint64> topFloor)
{
    try {
        auto use = sum.use();
        if (topFloor)
            use.bind(1, *topFloor);
        return sumOrZero(use);
    } catch (const SQLite::Exception& e) {
        // The overflow is told apart by its message text; other failures, such as a missing table,
        // are passed on and not mistaken for a large balance.
        if (!std::strstr(e.what(), "integer overflow"))
            throw;
    }
    auto use = values.use();
    if (topFloor)
        use.bind(1, *topFloor);
    // 128 bits cannot overflow here: even 2^63 rows of the largest 64-bit magnitude reach only
    // 2^126. Clamping once at the end also lets negative values offset positive ones, which
    // clamping at each step would distort.
    __int128 total = 0;
    while (use.step())
        total += use.statement().getColumn(0).getInt64();
    const __int128 max = std::numeric_limits<qint64>::max();
    const __int128 min = std::numeric_limits<qint64>::min();
    return qint64(total > max ? max : total < min ? min : total);
}

// nullopt skips the bind, because neither of these two statements has a parameter.
qint64 RecordDao::getBalanceClamped() { return _clampedSum(_getBalance, _unspentValues, std::nullopt); }

qint64 RecordDao::getPayableBalanceClamped(qint64 topFloor)
{
    return _clampedSum(_getPayableBalance, _payableValues, topFloor);
}

// One pass over the unspent rows gives both sums and their count; a second statement adds the
// wallet rows that are not unspent. With 3 unspent rows and 2 others in the list, walletCount goes
// from 3 to 5.
RecordDao::Sums RecordDao::getSums(qint64 topFloor)
{
    Sums sums;
    bool overflow = false;
    {
        auto use = _unspentSumCount.use();
        use.bind(1, topFloor);
        try {
            if (use.step()) {
                const SQLite::Column total = use.statement().getColumn(0);
                sums.balance = total.isNull() ? 0 : static_cast<qint64>(total.getInt64());
                sums.walletCount = use.statement().getColumn(1).getInt64();
                // The CASE yields NULL for rows above the payable floor and sum() skips those, so
                // this is NULL when no unspent row is deep enough, even if the balance is not.
                const SQLite::Column payable = use.statement().getColumn(2);
                sums.payable = payable.isNull() ? 0 : static_cast<qint64>(payable.getInt64());
            }
        } catch (const SQLite::Exception& e) {
            if (!std::strstr(e.what(), "integer overflow"))
                throw;
            // The failure is only noted here, so that the Use of the combined statement has ended
            // before the fallback runs its own statements.
            overflow = true;
        }
    }
    if (overflow) {
        // Rare enough to walk the rows again.
        sums.balance = getBalanceClamped();
        sums.payable = getPayableBalanceClamped(topFloor);
        // The overflow also lost the unspent count, so this path needs the full count, while the
        // normal path adds just the remainder.
        auto use = _countForWallet.use();
        use.bind(1, topFloor);
        sums.walletCount = use.step() ? use.statement().getColumn(0).getInt64() : 0;
    } else {
        auto use = _countForWalletBesidesUnspent.use();
        use.bind(1, topFloor);
        if (use.step())
            sums.walletCount += use.statement().getColumn(0).getInt64();
    }
    return sums;
}

// Works for statements whose sole parameter is the top floor and whose rows Payment::fromMap can
// read.
QList<Payment> RecordDao::_payments(PreparedStatement& statement, qint64 topFloor)
{
    auto use = statement.use();
    use.bind(1, topFloor);
    return use.readAll<Payment>();
}

QList<Payment> RecordDao::getPayable(qint64 topFloor) { return _payments(_getPayable, topFloor); }

QList<Payment> RecordDao::getBigPayable(qint64 topFloor) { return _payments(_getBigPayable, topFloor); }

namespace {

// Reads payments until their values sum to `need`; true when they did.
bool readUntil(PreparedStatement::Use& use, qint64 need, QList<Payment>& rows)
{
    qint64 total = 0;
    while (use.step()) {
        rows.append(Payment::fromMap(use.row()));
        // Saturating: values are the server's word, and a wrapped sum would stop too late or
        // never.
        if (__builtin_add_overflow(total, rows.last().value, &total))
            total = rows.last().value > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
        // The test comes after the append, so a need of 0 or less still yields one row if there is
        // one. Values 5, 3, 4 with a need of 7 stop at 8, after two rows.
        if (total >= need)
            return true;
    }
    return false;
}

} // namespace

QList<Payment> RecordDao::getPayableUntil(qint64 topFloor, qint64 need, bool largestFirst)
{
    QList<Payment> rows;
    if (!largestFirst) {
        auto use = _getPayable.use();
        use.bind(1, topFloor);
        // The result is not needed: when the values fall short, the list already holds every
        // payable row, which is the right answer.
        readUntil(use, need, rows);
        return rows;
    }
    // Sorting every payable row to use a few: ask for the largest few, and for more only when
    // they fall short.
    constexpr qint64 bigPayableLimit = 1000;
    // The limits tried are 16, 128 and 1000, the last being 1024 cut to the cap. The cap must
    // equal the LIMIT in _getBigPayable for both methods to give the same rows.
    for (qint64 limit = 16;; limit = qMin(limit * 8, bigPayableLimit)) {
        // Each round reads again from the largest value, so rows kept from the round before would
        // appear twice.
        rows.clear();
        auto use = _getBigPayableFirst.use();
        use.bind(1, topFloor);
        use.bind(2, limit);
        // Three ways to finish: the need is met, fewer rows came than were asked for and so no
        // more exist, or the cap is reached. With 20 payable rows that cannot cover the need, the
        // first round returns 16 and goes on, the second returns 20 of 128 and ends.
        if (readUntil(use, need, rows) || rows.size() < limit || limit == bigPayableLimit)
            return rows;
    }
}

// Adds up the rows getPayableUntil chose. Values 5, 3, 4 give 8 for a need of 7, and 12 for a need
// of 100. An upward overflow can happen only on the last row, because readUntil saturates at the
// maximum there and stops.
qint64 RecordDao::payableUpTo(qint64 topFloor, qint64 need)
{
    qint64 total = 0;
    for (const Payment& p : getPayableUntil(topFloor, need, false))
        if (__builtin_add_overflow(total, p.value, &total))
            return p.value > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return total;
}

// Shared by the list reads that take one integer, be it a floor or the top floor; the statement
// must have exactly that one parameter.
QList<RecordModel> RecordDao::_records(PreparedStatement& statement, qint64 parameter)
{
    auto use = statement.use();
    use.bind(1, parameter);
    return use.readAll<RecordModel>();
}

QList<RecordModel> RecordDao::getAllForWallet(qint64 topFloor) { return _records(_getAllForWallet, topFloor); }

// The same test as WALLET_CONDITION, written in C++ for a record already in memory; the macro, the
// split counts and this line have to change together. At topFloor 100 a row with used 61 belongs,
// one with used 60 belongs only while usedby is empty of a value, and used 0 belongs regardless.
bool RecordDao::inWallet(const RecordModel& record, qint64 topFloor)
{
    return record.used > topFloor - 40 || record.used == 0 || !record.usedby.has_value();
}

// Continues from a position instead of an offset, so rows added at the top do not shift later
// pages. The caller passes the stamp and rowId of the last row it has: after (50, 9) come (50, 7)
// and then (40, 8). The first page needs a position ahead of the newest row.
QList<RecordDao::WalletRow> RecordDao::getWalletPage(qint64 topFloor, qint64 afterStamp, qint64 afterRowId, int limit)
{
    auto use = _getWalletPage.use();
    use.bind(1, topFloor);
    use.bind(2, afterStamp);
    use.bind(3, afterStamp);
    use.bind(4, afterRowId);
    // SQLite takes a negative LIMIT as no limit at all, so a negative value here would read the
    // whole rest of the list.
    use.bind(5, qint64(limit));
    QList<WalletRow> rows;
    while (use.step()) {
        const QVariantMap row = use.row();
        rows.append(WalletRow{row.value(QStringLiteral("rowid")).toLongLong(), RecordModel::fromMap(row)});
    }
    return rows;
}

std::optional<RecordDao::WalletRow> RecordDao::getWalletRow(const QByteArray& txid)
{
    auto use = _getWalletRow.use();
    use.bind(1, txid);
    if (!use.step())
        return std::nullopt;
    const QVariantMap row = use.row();
    return WalletRow{row.value(QStringLiteral("rowid")).toLongLong(), RecordModel::fromMap(row)};
}

// Each row must fall into one part at most, or it would be counted twice. At topFloor 100 the
// parts are used = 0, used above 60, used 1 to 60 without a spender, and negative used without a
// spender. At topFloor 10 the bound is -30, so a row with used -5 falls into the second part and
// the fourth excludes it.
qint64 RecordDao::countForWallet(qint64 topFloor)
{
    auto use = _countForWallet.use();
    use.bind(1, topFloor);
    return use.step() ? use.statement().getColumn(0).getInt64() : 0;
}

QList<RecordModel> RecordDao::getAllBelowUsed(qint64 floor) { return _records(_getAllBelowUsed, floor); }

QList<RecordModel> RecordDao::getFloor(qint64 floor) { return _records(_getFloor, floor); }

// Selects all columns, unlike the list reads, so the content columns, which can be large, are
// loaded too.
std::optional<RecordModel> RecordDao::getRecord(const QByteArray& txid)
{
    auto use = _getRecord.use();
    use.bind(1, txid);
    if (!use.step())
        return std::nullopt;
    return RecordModel::fromMap(use.row());
}

// The comparison is strict: a row stamped exactly at `time` is not counted.
qint64 RecordDao::getUnread(const QByteArray& sender, qint64 time)
{
    auto use = _getUnread.use();
    use.bind(1, sender);
    use.bind(2, time);
    return use.step() ? static_cast<qint64>(use.statement().getColumn(0).getInt64()) : 0;
}

qint64 RecordDao::getUnreadThrough(const QByteArray& sender, qint64 time, qint64 lastRowId)
{
    auto use = _getUnreadThrough.use();
    use.bind(1, sender);
    use.bind(2, time);
    use.bind(3, lastRowId);
    return use.step() ? static_cast<qint64>(use.statement().getColumn(0).getInt64()) : 0;
}

qint64 RecordDao::maxRowId()
{
    auto use = _maxRowId.use();
    if (!use.step())
        return 0;
    // max() over an empty table still returns a row, holding NULL, so the NULL test is what gives
    // 0 there.
    const SQLite::Column top = use.statement().getColumn(0);
    return top.isNull() ? 0 : static_cast<qint64>(top.getInt64());
}

QList<RecordDao::StoredRow> RecordDao::getStoredAfter(qint64 rowId)
{
    auto use = _storedAfter.use();
    use.bind(1, rowId);
    QList<StoredRow> rows;
    while (use.step()) {
        SQLite::Statement& q = use.statement();
        const SQLite::Column sender = q.getColumn(1);
        // The length is passed explicitly so that zero bytes inside the sender do not cut it
        // short, and QByteArray copies the bytes, which SQLite keeps valid only until the next
        // step.
        rows.append(StoredRow{q.getColumn(0).getInt64(),
                              QByteArray(static_cast<const char*>(sender.getBlob()), sender.getBytes()),
                              q.getColumn(2).getInt64()});
    }
    return rows;
}

// The sender is bound twice, once for the subquery that finds the nearest stamp and once for the
// outer row. Without the outer test, another sender's row with the same stamp could be returned.
std::optional<RecordModel> RecordDao::_oneMessage(PreparedStatement& statement, const QByteArray& sender, qint64 time)
{
    auto use = statement.use();
    use.bind(1, sender);
    use.bind(2, time);
    use.bind(3, sender);
    if (!use.step())
        return std::nullopt;
    return RecordModel::fromMap(use.row());
}

std::optional<RecordModel> RecordDao::getOneMessageFromUserBefore(const QByteArray& sender, qint64 time)
{
    return _oneMessage(_getBefore, sender, time);
}

std::optional<RecordModel> RecordDao::getOneMessageFromUserAfter(const QByteArray& sender, qint64 time)
{
    return _oneMessage(_getAfter, sender, time);
}

qint64 RecordDao::insert(const RecordModel& model)
{
    // Looks the txid up first because a known row may need its floor lowered, which INSERT OR
    // IGNORE would not do. Stored at 120 and arriving with 115, it moves to 115; arriving with 120
    // or more, it stays as it is.
    if (const auto stored = getRecord(model.txid)) {
        if (model.floor < stored->floor) {
            updateFloor(model.txid, model.floor,
                        QStringLiteral("\n# update floor from %1 to %2").arg(stored->floor).arg(model.floor));
        }
        return 0;
    }
    auto use = _insert.use();
    // The order of toMap() must match the twelve columns named in the INSERT, since values are
    // bound purely by position.
    use.bindColumns(model);
    // An ignored insert changes no row and gives 0; asking for the last row number then would
    // return that of some earlier insert.
    return use.execInsert();
}

void RecordDao::deleteFloor(qint64 floor)
{
    auto use = _deleteFloor.use();
    use.bind(1, floor);
    use.exec();
}

// Both conditions must hold, so a row at or below topFloor stays however old it is.
qint64 RecordDao::deleteHomelessItem(qint64 time, qint64 topFloor)
{
    auto use = _deleteHomeless.use();
    use.bind(1, time);
    use.bind(2, topFloor);
    return use.exec();
}

// Sets the floor without comparing it to the stored one; insert does that check before calling.
void RecordDao::updateFloor(const QByteArray& txid, qint64 floor, const QString& note)
{
    auto use = _updateFloor.use();
    use.bind(1, floor);
    use.bind(2, note);
    use.bind(3, txid);
    use.exec();
}

// For a row already spent at 50, a call with 60 or 50 changes nothing and gives 0, while 45
// replaces both floor and spender. A row without a spender is taken whatever its used value, which
// also turns a reservation into a spend.
qint64 RecordDao::setUsed(const QByteArray& txid, const QByteArray& usedby, qint64 used, const QString& note)
{
    auto use = _setUsed.use();
    use.bind(1, used);
    use.bind(2, usedby);
    use.bind(3, note);
    use.bind(4, txid);
    use.bind(5, used);
    return use.exec();
}

void RecordDao::setUsedWithoutCondition(const QByteArray& txid, qint64 used, const QString& note,
                                        const std::optional<QByteArray>& usedBy)
{
    // This path leaves usedby as it is, and its used != ? test keeps a repeated call from
    // appending the note again.
    if (!usedBy) {
        auto use = _setUsedPlain.use();
        use.bind(1, used);
        use.bind(2, note);
        use.bind(3, txid);
        use.bind(4, used);
        use.exec();
        return;
    }
    // No such test applies here, so each call appends its note. An empty array has to become NULL,
    // because it would otherwise be stored as an empty BLOB and fail the usedby IS NULL tests.
    auto use = _setUsedBy.use();
    use.bind(1, used);
    if (usedBy->isEmpty())
        use.bindNull(2); // revocation: the spender is forgotten
    else
        use.bind(2, *usedBy);
    use.bind(3, note);
    use.bind(4, txid);
    use.exec();
}

// A row that drops from 1 to 0 counts as unspent again, so a reservation set to 10 ends at the
// tenth call.
qint64 RecordDao::decreaseUsedOfNull(const QString& note)
{
    auto use = _decreaseUsed.use();
    use.bind(1, note);
    return use.exec();
}

QList<QByteArray> RecordDao::endingReservations()
{
    auto use = _endingReservations.use();
    QList<QByteArray> out;
    while (use.step())
        out.append(use.row().value(QStringLiteral("txid")).toByteArray());
    return out;
}

// Rows at 3, 2, 1 and a held 1 become 2, 1, 0 and 1, and the result is 3. A held row stays at 1
// and so is found again at the next call.
qint64 RecordDao::decreaseUsedOfNullExcept(const QString& note, const QSet<QByteArray>& held)
{
    if (held.isEmpty())
        return decreaseUsedOfNull(note);
    // Must be read before the countdown below: a row going from 2 to 1 would otherwise be listed
    // as ending and lose two counts in one call.
    const QList<QByteArray> ending = endingReservations();
    qint64 changed = 0;
    {
        auto use = _decreaseLonger.use();
        use.bind(1, note);
        changed += use.exec();
    }
    for (const QByteArray& txid : ending) {
        if (held.contains(txid))
            continue;
        auto use = _endReservation.use();
        use.bind(1, note);
        use.bind(2, txid);
        changed += use.exec();
    }
    return changed;
}

QList<std::pair<qint64, qint64>> RecordDao::changeAbove(qint64 floor)
{
    auto use = _changeAbove.use();
    use.bind(1, floor);
    QList<std::pair<qint64, qint64>> out;
    while (use.step()) {
        const QVariantMap row = use.row();
        out.append({row.value(QStringLiteral("floor")).toLongLong(), row.value(QStringLiteral("value")).toLongLong()});
    }
    return out;
}

// False means no row changed: the txid is unknown, a spender is recorded, or used already has this
// value. Reserving at 10 a row that stands at 7 gives true, and repeating it gives false without a
// second note.
bool RecordDao::reserveUnlessSpent(const QByteArray& txid, qint64 used, const QString& note)
{
    auto use = _reserveUnspent.use();
    use.bind(1, used);
    use.bind(2, note);
    use.bind(3, txid);
    use.bind(4, used);
    return use.exec() > 0;
}

// Sets used straight to 0, which puts the row back among the unspent ones; a second call finds
// used at 0 and gives false.
bool RecordDao::releaseReservation(const QByteArray& txid, const QString& note)
{
    auto use = _releaseReservation.use();
    use.bind(1, note);
    use.bind(2, txid);
    return use.exec() > 0;
}
