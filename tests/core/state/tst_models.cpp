// Every list model of the program under QAbstractItemModelTester (fatal on the first broken
// promise), attached before the model has data and driven through real inserts, removals, moves,
// changes and resets over a real database file; and the keyed update's signals, case by case.

#include "core/database/contact_dao.h"
#include "core/database/record_dao.h"
#include "core/ledger/ledger_update.h"
#include "core/state/contact_groups.h"
#include "core/state/chat_provider.h"
#include "core/state/contacts_provider.h"
#include "core/state/keyed_list_update.h"
#include "core/state/wallet_provider.h"
#include "support/fixture_keys.h"
#include "support/messaging_party.h"
#include "support/state_test_env.h"

#include <QAbstractItemModelTester>
#include <QAbstractListModel>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using state_test::Env;

namespace {

constexpr auto fatal = QAbstractItemModelTester::FailureReportingMode::Fatal;

// Rows written as "a1", "b2X": a one-letter key, a digit value and an optional capital label.
struct Letter
{
    QByteArray key;
    int value = 0;
    QString label;
};

class Letters : public QAbstractListModel
{
public:
    enum Roles { ValueRole = Qt::UserRole + 1, LabelRole };

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(rows.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            return {};
        const Letter& row = rows.at(index.row());
        if (role == Qt::DisplayRole)
            return QString::fromLatin1(row.key) + QString::number(row.value) + row.label;
        return role == ValueRole ? QVariant(row.value) : role == LabelRole ? QVariant(row.label) : QVariant();
    }

    void show(QList<Letter> next)
    {
        KeyedListUpdate<Letter>::apply(
            *this, rows, std::move(next), [](const Letter& row) { return row.key; },
            [](const Letter& a, const Letter& b) {
                QList<int> roles;
                if (a.value != b.value)
                    roles << ValueRole;
                if (a.label != b.label)
                    roles << LabelRole;
                return roles;
            });
    }

    QList<Letter> rows;

private:
    // Qualified: unqualified, a friend in this unnamed namespace would name a new template.
    template <typename> friend class ::KeyedListUpdate;
};

QList<Letter> letters(const QString& text)
{
    QList<Letter> out;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out.append(Letter{word.left(1).toLatin1(), word.mid(1, 1).toInt(), word.mid(2)});
    return out;
}

QStringList shown(const QAbstractItemModel& model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.index(row, 0).data().toString();
    return out;
}

// Everything a model announces, in order, as short lines.
void recordSignals(QAbstractItemModel& model, QStringList& log)
{
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &model, [&log](const QModelIndex&, int first, int last) {
        log << QStringLiteral("remove %1-%2").arg(first).arg(last);
    });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                     [&log](const QModelIndex&, int first, int last) {
                         log << QStringLiteral("insert %1-%2").arg(first).arg(last);
                     });
    QObject::connect(&model, &QAbstractItemModel::rowsMoved, &model,
                     [&log](const QModelIndex&, int first, int, const QModelIndex&, int to) {
                         log << QStringLiteral("move %1>%2").arg(first).arg(to);
                     });
    QObject::connect(
        &model, &QAbstractItemModel::dataChanged, &model,
        [&log](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
            QStringList names;
            for (int role : roles)
                names << (role == Letters::ValueRole ? QStringLiteral("value") : QStringLiteral("label"));
            log << QStringLiteral("change %1-%2 %3").arg(from.row()).arg(to.row()).arg(names.join(QLatin1Char(',')));
        });
    QObject::connect(&model, &QAbstractItemModel::modelReset, &model, [&log] { log << QStringLiteral("reset"); });
}

QByteArray contactAddress(char fill) { return QByteArray(31, fill) + '\x01'; }

RecordModel walletRecord(int n, qint64 stamp = 0, qint64 floor = 10, qint64 value = 1'000'000)
{
    RecordModel r;
    r.txid = QByteArray(32, char(n)) + QByteArray(4, '\0');
    r.floor = floor;
    r.recipient = state_test::accountAddressHash();
    r.sender = QByteArray(31, '\x30') + char(n % 3); // three senders, so the address cache is shared
    r.stamp = stamp;
    r.value = value;
    return r;
}

} // namespace

class TestModels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keyedUpdate_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QStringList>("expected");

        // clang-format off
        QTest::newRow("nothing changed") << "a1 b1" << "a1 b1" << QStringList{};
        QTest::newRow("one role changed") << "a1 b1" << "a1 b2" << QStringList{"change 1-1 value"};
        QTest::newRow("two roles changed") << "a1 b1" << "a2X b1" << QStringList{"change 0-0 value,label"};
        QTest::newRow("from empty") << "" << "a1 b1" << QStringList{"insert 0-1"};
        QTest::newRow("to empty") << "a1 b1" << "" << QStringList{"remove 0-1"};
        QTest::newRow("removals by run, from the back")
            << "a1 b1 c1 d1 e1" << "a1 d1" << QStringList{"remove 4-4", "remove 1-2"};
        QTest::newRow("inserts by run") << "b1 d1" << "a1 x1 b1 c1 d1 e1"
                                        << QStringList{"insert 0-1", "insert 3-3", "insert 5-5"};
        QTest::newRow("a row moved up") << "a1 b1 c1" << "c1 a1 b1" << QStringList{"move 2>0"};
        QTest::newRow("a row moved down: the others move up")
            << "a1 b1 c1" << "b1 c1 a1" << QStringList{"move 1>0", "move 2>1"};
        QTest::newRow("moved and changed") << "a1 b1" << "b2 a1" << QStringList{"move 1>0", "change 0-0 value"};
        QTest::newRow("everything at once") << "a1 b1 c1 d1" << "d2 x1 b1"
                                            << QStringList{"remove 2-2", "remove 0-0", "move 1>0",
                                                           "change 0-0 value", "insert 1-1"};
        // clang-format on
    }
    void keyedUpdate()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QStringList, expected);

        Letters model;
        QAbstractItemModelTester tester(&model, fatal);
        model.show(letters(before));
        QStringList log;
        recordSignals(model, log);
        model.show(letters(after));
        QCOMPARE(log, expected);
        QCOMPARE(shown(model), after.split(QLatin1Char(' '), Qt::SkipEmptyParts));
    }

    // The contacts and their search results, through reloads that add, change, reorder and drop
    // rows, searches that hide and show them, and a group switch that replaces them all.
    void contactsAndSearch()
    {
        Env env;
        qint64 now = 1'766'232'000'000;
        ContactGroups groups(*env.prefs, ContactGroups::Config{}, [&now] { return now; });
        env.db->database();
        groups.start();
        ContactsProvider provider(groups, *env.db);
        QAbstractItemModelTester contactsTester(&provider, fatal);
        QAbstractItemModelTester searchTester(provider.searchResults(), fatal);
        QSignalSpy loaded(&provider, &ContactsProvider::contactsChanged);
        QVERIFY(loaded.wait(1000));

        ContactDao& dao = env.db->contactDao();
        const auto add = [&](char fill, const QString& tag, qint64 group, qint64 lasttime) {
            ContactModel c;
            c.address = contactAddress(fill);
            c.stamp = 1;
            c.tag = tag;
            c.groupid = group;
            c.lasttime = lasttime;
            dao.insertOrReplace(c);
        };
        const auto names = [](const QAbstractItemModel& m) {
            QStringList out;
            for (int row = 0; row < m.rowCount(); ++row)
                out << m.index(row, 0).data(ContactsProvider::DisplayNameRole).toString();
            return out;
        };

        // Searches use "0" and spaces, which no address text holds, so only names match.
        add('a', QStringLiteral("Aster 0"), 0, 300);
        add('b', QStringLiteral("Birch"), 0, 200);
        add('c', QStringLiteral("Cedar 0"), 0, 100);
        add('z', QStringLiteral("Zinnia"), 5, 900);
        QVERIFY(provider.loadContacts());
        QCOMPARE(names(provider), (QStringList{"Aster 0", "Birch", "Cedar 0"}));

        provider.setSearchQuery(QStringLiteral("0"));
        QCOMPARE(names(*provider.searchResults()), (QStringList{"Aster 0", "Cedar 0"}));

        // Cedar becomes the newest and is renamed, Birch leaves the group, Alder arrives.
        dao.setTag(contactAddress('c'), QStringLiteral("Cedar tree 0"));
        dao.updateLastTime(contactAddress('c'), 400);
        dao.setGroupId(contactAddress('b'), 5);
        add('d', QStringLiteral("Alder 0"), 0, 50);
        QVERIFY(provider.loadContacts());
        QCOMPARE(names(provider), (QStringList{"Cedar tree 0", "Aster 0", "Alder 0"}));
        QCOMPARE(names(*provider.searchResults()), (QStringList{"Cedar tree 0", "Aster 0", "Alder 0"}));

        provider.setSearchQuery(QStringLiteral(" TREE "));
        QCOMPARE(names(*provider.searchResults()), QStringList{"Cedar tree 0"});
        dao.setTag(contactAddress('c'), QStringLiteral("Cedar 0"));
        QVERIFY(provider.loadContacts());
        QCOMPARE(provider.searchResults()->count(), 0);

        provider.setSearchQuery(QString());
        groups.setGroupId(5);
        QTRY_COMPARE_WITH_TIMEOUT(names(provider), (QStringList{"Zinnia", "Birch"}), 1000);
        QCOMPARE(names(*provider.searchResults()), (QStringList{"Zinnia", "Birch"}));
    }

    // The wallet by pages, by the rows an update names, by floors that re-judge and drop rows
    // and a floor undone that brings them back; at the end the whole list, paged in, is the same
    // records in the same order as one read of the store, with the same sums.
    void wallet()
    {
        Env env;
        env.db->database();
        RecordDao& records = env.db->recordDao();
        qint64 floor = 100;
        WalletProvider wallet(*env.db);
        wallet.setPageSize(4);
        QAbstractItemModelTester tester(&wallet, fatal);
        wallet.setCurrentFloorSource([&floor] { return floor; });
        QSignalSpy updated(&wallet, &WalletProvider::walletChanged);
        QVERIFY(updated.wait(1000));
        QCOMPARE(wallet.rowCount(), 0);

        // Two pairs share a stamp: of those the row stored later comes first.
        for (int n = 1; n <= 10; ++n)
            records.insert(walletRecord(n, n == 4 ? 5000 : n == 7 ? 8000 : n * 1000));
        QVERIFY(wallet.loadWallet());
        QCOMPARE(wallet.rowCount(), 4);
        QCOMPARE(wallet.count(), 10);
        QVERIFY(wallet.canFetchMore(QModelIndex()));
        wallet.fetchMore(QModelIndex());
        QCOMPARE(wallet.rowCount(), 8);

        const auto publish = [&](QList<QByteArray> ids, bool unnamed = false) {
            LedgerUpdate update;
            update.recordsChanged = true;
            update.unnamedRecords = unnamed;
            for (const QByteArray& id : ids)
                update.recordIds.insert(id);
            const int before = int(updated.size());
            wallet.noteChanges(update);
            QTRY_COMPARE_WITH_TIMEOUT(int(updated.size()), before + 1, 1000);
        };

        // A new row on top, one below what is loaded (counted, not loaded), one spent, one gone.
        records.insert(walletRecord(11, 20000));
        records.insert(walletRecord(12, 10));
        records.setUsed(walletRecord(9).txid, QByteArray(36, 'u'), 95, QStringLiteral("\n# spent"));
        env.db->database().exec("DELETE FROM Record WHERE floor = 10 AND stamp = 6000");
        publish({walletRecord(11).txid, walletRecord(12).txid, walletRecord(9).txid, walletRecord(6).txid});
        QCOMPARE(wallet.items().first().record.txid, walletRecord(11).txid);
        QCOMPARE(wallet.rowCount(), 8);
        QCOMPARE(wallet.count(), 11);

        // 40 floors later the spend is old enough to leave the list; undoing them brings it back.
        floor = 136;
        wallet.noteFloorChanged();
        QTRY_COMPARE_WITH_TIMEOUT(wallet.currentFloor(), 136, 1000);
        QCOMPARE(wallet.count(), 10);
        floor = 120;
        wallet.noteFloorChanged();
        QTRY_COMPARE_WITH_TIMEOUT(wallet.currentFloor(), 120, 1000);
        QCOMPARE(wallet.count(), 11);

        // A change no update names waits for one that says rows changed unnamed.
        const QByteArray tenth = walletRecord(10).txid;
        const auto floorShown = [&wallet, &tenth] {
            for (const UtxoItemView& item : wallet.items()) {
                if (item.record.txid == tenth)
                    return item.record.floor;
            }
            return qint64(-1);
        };
        env.db->database().exec("UPDATE Record SET floor = 118 WHERE stamp = 10000");
        publish({});
        QCOMPARE(floorShown(), 10);
        publish({}, true);
        QCOMPARE(floorShown(), 118);

        // A burst naming more rows than the list holds (as in a catch-up) ends the same way.
        QList<QByteArray> burst;
        const int loaded = int(wallet.items().size());
        for (int n = 13; n <= 13 + loaded; ++n) {
            records.insert(walletRecord(n, 30000 + n, 10, 0));
            burst << walletRecord(n).txid;
        }
        publish(burst);
        QCOMPARE(wallet.items().size(), loaded);
        QCOMPARE(wallet.items().first().record.txid, burst.last());
        QCOMPARE(wallet.count(), 11 + burst.size());

        while (wallet.canFetchMore(QModelIndex()))
            wallet.fetchMore(QModelIndex());
        QList<UtxoItemView> fresh;
        for (const RecordModel& r : records.getAllForWallet(floor))
            fresh << UtxoItemView::fromRecord(r, floor);
        QCOMPARE(wallet.items().size(), fresh.size());
        for (qsizetype i = 0; i < fresh.size(); ++i) {
            const UtxoItemView& item = wallet.items().at(i);
            QCOMPARE(item.record, fresh.at(i).record);
            QCOMPARE(item.status, fresh.at(i).status);
            QCOMPARE(item.counterpart, fresh.at(i).counterpart);
        }
        QCOMPARE(wallet.count(), fresh.size());
        // Unspent: all but the spent and the deleted one; available: not the one moved to 118.
        QCOMPARE(wallet.totalBalance(), 10 * 1'000'000);
        QCOMPARE(wallet.availableBalance(), 9 * 1'000'000);
    }

    // The chat: the first page (a reset), new rows by poll, older ones by paging.
    void chat()
    {
        messaging::Party a(fixtures::accountAPkcs8());
        const AccountModel b = fixtures::accountB();
        a.addContact(b);
        for (int i = 0; i < 45; ++i)
            a.addRow(b.addressHash, 1000 + i, 0, std::nullopt, QByteArray::number(i));

        ChatProvider chat(a.db(), a.security(), b.addressHash);
        QAbstractItemModelTester tester(&chat, fatal);
        const auto settle = [&chat] {
            return QTest::qWaitFor([&chat] { return !chat.isLoading() && !chat.isLoadingMore(); }, 20000);
        };
        QVERIFY(settle());
        QCOMPARE(chat.rowCount(), ChatProvider::firstPageRows);

        a.addRow(b.addressHash, 5000, 0, std::nullopt, QByteArray("new"));
        chat.refresh();
        QTRY_COMPARE_WITH_TIMEOUT(chat.rowCount(), ChatProvider::firstPageRows + 1, 20000);
        chat.loadMoreBefore();
        QVERIFY(settle());
        QTRY_COMPARE_WITH_TIMEOUT(chat.rowCount(), 46, 20000);
        chat.loadInitialMessages();
        QVERIFY(settle());
        QTRY_COMPARE_WITH_TIMEOUT(chat.rowCount(), ChatProvider::firstPageRows, 20000);
        chat.dispose();
    }
};

QTEST_GUILESS_MAIN(TestModels)
#include "tst_models.moc"
