#pragma once
// Brings a list model's rows to a new list by key, with the row signals a view needs to keep
// its scroll position, current row and delegates: rows gone are removed, new ones inserted,
// rows that now come earlier are moved up, and a row that stays gets a dataChanged naming only
// the roles whose values differ (none when nothing shown changed).
//
// The model befriends the class (`template <typename> friend class KeyedListUpdate;`), since the
// begin/end calls are protected. Keys must be unique within each list.

#include <QAbstractItemModel>
#include <QByteArray>
#include <QList>
#include <QSet>

template <typename Row> class KeyedListUpdate
{
public:
    // keyOf(const Row&) -> QByteArray; changedRoles(const Row& shown, const Row& next) -> QList<int>.
    template <typename Model, typename KeyOf, typename ChangedRoles>
    static void apply(Model& model, QList<Row>& rows, QList<Row> next, KeyOf keyOf, ChangedRoles changedRoles)
    {
        QSet<QByteArray> nextKeys;
        nextKeys.reserve(next.size());
        for (const Row& row : next)
            nextKeys.insert(keyOf(row));
        Q_ASSERT(nextKeys.size() == next.size());

        // From the back, so the positions of runs still to remove stay valid.
        for (qsizetype last = rows.size() - 1; last >= 0; --last) {
            if (nextKeys.contains(keyOf(rows.at(last))))
                continue;
            qsizetype first = last;
            while (first > 0 && !nextKeys.contains(keyOf(rows.at(first - 1))))
                --first;
            model.beginRemoveRows(QModelIndex(), int(first), int(last));
            rows.remove(first, last - first + 1);
            model.endRemoveRows();
            last = first;
        }

        QSet<QByteArray> shownKeys;
        shownKeys.reserve(rows.size());
        for (const Row& row : rows)
            shownKeys.insert(keyOf(row));

        // Rows before i are final; every row from i on is one of next's, so each step either
        // inserts a run of new rows at i, moves a known one up to i, or finds it there already.
        for (qsizetype i = 0; i < next.size(); ++i) {
            const QByteArray key = keyOf(next.at(i));
            if (!shownKeys.contains(key)) {
                qsizetype last = i;
                while (last + 1 < next.size() && !shownKeys.contains(keyOf(next.at(last + 1))))
                    ++last;
                model.beginInsertRows(QModelIndex(), int(i), int(last));
                for (qsizetype k = i; k <= last; ++k)
                    rows.insert(k, std::move(next[k]));
                model.endInsertRows();
                i = last;
                continue;
            }
            if (keyOf(rows.at(i)) != key) {
                qsizetype from = i + 1;
                while (keyOf(rows.at(from)) != key)
                    ++from;
                model.beginMoveRows(QModelIndex(), int(from), int(from), QModelIndex(), int(i));
                rows.move(from, i);
                model.endMoveRows();
            }
            const QList<int> roles = changedRoles(rows.at(i), next.at(i));
            // Fields no role shows are taken over silently.
            rows[i] = std::move(next[i]);
            if (!roles.isEmpty()) {
                const QModelIndex index = model.index(int(i), 0);
                Q_EMIT model.dataChanged(index, index, roles);
            }
        }
    }
};
