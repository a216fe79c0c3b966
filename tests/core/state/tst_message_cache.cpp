// The sealed message cache as the whole program uses it: the indexer fills it for every row, a
// chat page and a search read it, a bundle of cached messages that does not open for its place
// (changed, swapped, cut, sealed under another key) and an entry whose record changed under it
// are never believed: the message is decrypted again from its record, shown right and cached
// again. Search across all chats finds words in every
// contact's chat and groups them by contact.

#include "support/sync_test_env.h"

#include "core/crypto/local_seal.h"
#include "core/database/contact_dao.h"
#include "core/database/db_transaction.h"
#include "core/database/message_cache_dao.h"
#include "core/database/record_dao.h"
#include "core/services/cached_decoder.h"
#include "core/services/foreground_work.h"
#include "core/services/message_codec.h"
#include "core/state/app_context.h"
#include "core/state/chat_provider.h"
#include "core/state/chat_search.h"
#include "core/state/global_search.h"
#include "core/state/message_indexer.h"
#include "core/state/sync_status.h"

#include <QSignalSpy>
#include <QTest>

#include <thread>

using sync_test::Env;

namespace {

std::unique_ptr<AppContext> contextOver(Env& env)
{
    AppContext::Options options;
    options.protection = std::make_unique<PlainKeyProtection>();
    options.client = sync_test::fastConfig(QStringLiteral("127.0.0.1:9")); // nothing listens
    auto context = std::make_unique<AppContext>(*env.db, *env.prefs, std::move(options));
    context->init();
    return context;
}

QByteArray addContact(Env& env, const AccountModel& who, const QString& tag)
{
    ContactModel c;
    c.address = who.addressHash;
    c.stamp = 1;
    c.tag = tag;
    c.publickey = who.publicKeyX509;
    env.db->contactDao().insertOrReplace(c);
    return who.addressHash;
}

// A text of `sender`'s chat as the ledger stores it: encrypted for the user.
QByteArray addText(Env& env, const QByteArray& sender, qint64 stamp, const QString& text, qint64 direction = 0)
{
    RecordModel r;
    r.txid = QCryptographicHash::hash(sender + QByteArray::number(stamp), QCryptographicHash::Sha256)
        + QByteArray::number(stamp).rightJustified(4, '0').right(4);
    r.floor = 1;
    r.recipient = env.me();
    r.sender = sender;
    r.stamp = stamp;
    r.value = 1000;
    r.direction = direction;
    r.encrypted = *MessageCodec::encryptChunks(text.toUtf8(), env.account->publicKey);
    env.db->recordDao().insert(r);
    return r.txid;
}

QByteArray addFile(Env& env, const QByteArray& sender, qint64 stamp, const QString& name)
{
    const auto encoded = MessageCodec::encodeAttachment(QByteArray("file bytes"), name, QStringLiteral("text/plain"),
                                                        env.account->publicKey, env.account->publicKey);
    RecordModel r;
    r.txid = QCryptographicHash::hash(sender + QByteArray::number(stamp) + "file", QCryptographicHash::Sha256)
        + QByteArray("file");
    r.floor = 1;
    r.recipient = env.me();
    r.sender = sender;
    r.stamp = stamp;
    r.value = 1000;
    r.encrypted = encoded.encryptedFile;
    r.text = encoded.metadataForContact;
    env.db->recordDao().insert(r);
    return r.txid;
}

qint64 rowidOf(Env& env, const QByteArray& txid)
{
    SQLite::Statement q(env.db->database(), "SELECT rowid FROM Record WHERE txid = ?");
    q.bind(1, txid.constData(), int(txid.size()));
    return q.executeStep() ? q.getColumn(0).getInt64() : -1;
}

// Gives a Record row another rowid (before anything is cached), to place it in a bundle.
void moveRow(Env& env, const QByteArray& txid, qint64 rowid)
{
    SQLite::Statement q(env.db->database(), "UPDATE Record SET rowid = ? WHERE txid = ?");
    q.bind(1, int64_t(rowid));
    q.bind(2, txid.constData(), int(txid.size()));
    QCOMPARE(q.exec(), 1);
}

qint64 bundleOf(Env& env, const QByteArray& txid) { return rowidOf(env, txid) / MessageCacheDao::bundleRows; }

struct BundleRow
{
    MessageCacheDao::Mask mask{};
    QByteArray body;
};

BundleRow bundleRow(Env& env, qint64 bundle)
{
    SQLite::Statement q(env.db->database(), "SELECT low, high, body FROM MessageCache WHERE bundle = ?");
    q.bind(1, int64_t(bundle));
    if (!q.executeStep())
        return {};
    const SQLite::Column body = q.getColumn(2);
    return {{quint64(q.getColumn(0).getInt64()), quint64(q.getColumn(1).getInt64())},
            QByteArray(static_cast<const char*>(body.getBlob()), body.getBytes())};
}

void setBundle(Env& env, qint64 bundle, const BundleRow& row)
{
    SQLite::Statement q(env.db->database(), "UPDATE MessageCache SET low = ?, high = ?, body = ? WHERE bundle = ?");
    q.bind(1, int64_t(row.mask[0]));
    q.bind(2, int64_t(row.mask[1]));
    q.bind(3, row.body.constData(), int(row.body.size()));
    q.bind(4, int64_t(bundle));
    QCOMPARE(q.exec(), 1);
}

// Moves two entries of one bundle into each other's place (check and content together) and
// seals the bundle again, as only someone holding the key could.
void swapEntries(Env& env, const LocalSeal& seal, qint64 a, qint64 b)
{
    const qint64 bundle = a / MessageCacheDao::bundleRows;
    QCOMPARE(b / MessageCacheDao::bundleRows, bundle);
    const BundleRow row = bundleRow(env, bundle);
    const auto batch = seal.batch();
    QByteArray plain;
    QCOMPARE(batch->open(row.body, MessageCacheDao::identityOf(bundle, row.mask), plain), LocalSeal::Opened::ok);
    const auto opened = MessageCacheDao::parse(plain, bundle, row.mask);
    QVERIFY(opened);
    QHash<qint64, MessageCacheDao::Item> items;
    for (const MessageCacheDao::Item& item : opened->items)
        items.insert(item.rowid, item);
    std::swap(items[a], items[b]);
    QByteArray swapped = opened->salt.toByteArray();
    for (const MessageCacheDao::Item& at : opened->items) {
        const MessageCacheDao::Item& item = items.value(at.rowid);
        QVERIFY(item.content.size() < 0x80);
        swapped.append(item.check).append(char(item.content.size())).append(item.content);
    }
    setBundle(env, bundle, {row.mask, *batch->seal(swapped, MessageCacheDao::identityOf(bundle, row.mask))});
}

std::optional<QByteArray> cachedContent(Env& env, AppContext& context, const QByteArray& txid)
{
    const auto batch = context.securityService().localSeal()->batch();
    const QHash<QByteArray, QByteArray> found = env.db->messageCacheDao().contents({txid}, *batch);
    return found.contains(txid) ? std::optional<QByteArray>(found.value(txid)) : std::nullopt;
}

// What the cache holds for `txid` now, as text ("" when it holds nothing usable for the row).
QString cachedText(Env& env, AppContext& context, const QByteArray& txid)
{
    const auto content = MessageCodec::parseContent(cachedContent(env, context, txid).value_or(QByteArray()));
    return content ? content->text : QString();
}

QByteArray textContent(const QString& text)
{
    MessageCodec::Content said;
    said.kind = MessageCodec::Content::Kind::text;
    said.text = text;
    return MessageCodec::serializeContent(said);
}

bool indexed(AppContext& context)
{
    const MessageIndexer& indexer = context.messageIndexer();
    return indexer.isDone() && indexer.total() > 0 && indexer.indexed() == indexer.total();
}

QStringList shownTexts(ChatProvider& chat)
{
    QStringList texts;
    for (const ChatMessageItem& m : chat.messages())
        texts << m.text.value_or(m.fileName.value_or(QString()));
    return texts;
}

} // namespace

class TestMessageCache : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A chat page believes a cached entry only when its bundle opens for its place under the
    // current key and the entry still belongs to the row there. The three rows sit in three
    // bundles; the proof row proves the page reads the cache at all: its entry says something
    // else than its record, and the page shows what the entry says.
    void tamperedBundlesAreRefused_data()
    {
        QTest::addColumn<QString>("tamper");
        QTest::newRow("flipped byte") << "flip";
        QTest::newRow("bundles swapped") << "swap";
        QTest::newRow("truncated") << "truncate";
        QTest::newRow("mask naming another row") << "mask";
        QTest::newRow("sealed under another key") << "otherKey";
        QTest::newRow("not a sealed value") << "junk";
        QTest::newRow("empty") << "empty";
        QTest::newRow("record replaced under its entry") << "replaced";
    }
    void tamperedBundlesAreRefused()
    {
        QFETCH(QString, tamper);
        Env env;
        const QByteArray bea = addContact(env, fixtures::accountB(), QStringLiteral("Bea"));
        QByteArray first = addText(env, bea, 1'000'000, QStringLiteral("the first message"));
        const QByteArray second = addText(env, bea, 2'000'000, QStringLiteral("the second message"), 1);
        const QByteArray proof = addText(env, bea, 3'000'000, QStringLiteral("what the record says"));
        moveRow(env, second, MessageCacheDao::bundleRows + 6);
        moveRow(env, proof, 2 * MessageCacheDao::bundleRows + 12);
        auto context = contextOver(env);
        QTRY_VERIFY_WITH_TIMEOUT(indexed(*context), 30000);
        QCOMPARE(cachedText(env, *context, first), QStringLiteral("the first message"));
        QCOMPARE(env.count("SELECT count(*) FROM MessageCache"), 3);

        const LocalSeal& seal = *context->securityService().localSeal();
        {
            const auto batch = seal.batch();
            QVERIFY(
                env.db->messageCacheDao().store({{proof, textContent(QStringLiteral("what the cache says"))}}, *batch));
        }
        const qint64 firstBundle = bundleOf(env, first);
        const qint64 secondBundle = bundleOf(env, second);
        const BundleRow firstRow = bundleRow(env, firstBundle);
        const BundleRow secondRow = bundleRow(env, secondBundle);
        QString firstText = QStringLiteral("the first message");
        QString firstWords = QStringLiteral("first message");
        BundleRow tampered = firstRow;
        if (tamper == "flip") {
            tampered.body[tampered.body.size() / 2] = char(tampered.body[tampered.body.size() / 2] ^ 0x01);
        } else if (tamper == "truncate") {
            tampered.body.chop(1);
        } else if (tamper == "mask") {
            tampered.mask[1] |= quint64(1) << 40;
        } else if (tamper == "otherKey") {
            // A well-formed bundle, only under another key.
            const QByteArray salt(MessageCacheDao::saltSize, '\x11');
            const QByteArray content = textContent(QStringLiteral("what the cache says"));
            const QByteArray plain = salt + MessageCacheDao::checkOf(salt, first) + char(content.size()) + content;
            tampered.body = *LocalSeal::sealWith(QByteArray(32, '\x5a'), plain,
                                                 MessageCacheDao::identityOf(firstBundle, firstRow.mask));
        } else if (tamper == "junk") {
            tampered.body = QByteArray("what the cache says");
        } else if (tamper == "empty") {
            tampered.body.clear();
        } else if (tamper == "replaced") {
            // A floor undone and another row given the same rowid: its entry is the old row's.
            const qint64 rowid = rowidOf(env, first);
            env.db->database().exec(("DELETE FROM Record WHERE rowid = " + std::to_string(rowid)).c_str());
            first = addText(env, bea, 1'000'001, QStringLiteral("a newer record in its place"));
            moveRow(env, first, rowid);
            firstText = QStringLiteral("a newer record in its place");
            firstWords = QStringLiteral("newer record");
        }
        const auto applyTamper = [&] {
            if (tamper == "swap") {
                setBundle(env, firstBundle, secondRow);
                setBundle(env, secondBundle, firstRow);
            } else {
                setBundle(env, firstBundle, tampered);
            }
        };
        applyTamper();

        ChatProvider chat(*env.db, context->securityService(), bea);
        chat.loadInitialMessages();
        QTRY_VERIFY(!chat.isLoading());
        QCOMPARE(shownTexts(chat),
                 (QStringList{QStringLiteral("what the cache says"), QStringLiteral("the second message"), firstText}));
        // Cached again from the record, so the next look reads it from the cache.
        QTRY_COMPARE(cachedText(env, *context, first), firstText);
        QTRY_COMPARE(cachedText(env, *context, second), QStringLiteral("the second message"));

        // The search across all chats is never misled either: what is refused goes and its rows
        // are indexed again from their records, so their words are found, the tampering's never.
        applyTamper();
        GlobalSearch& global = context->globalSearch();
        QSignalSpy done(&global, &GlobalSearch::finished);
        global.find(QStringLiteral("first message"));
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(global.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(cachedText(env, *context, first), firstText, 30000);
        global.find(QStringLiteral("cache says"));
        QTRY_COMPARE(done.count(), 2);
        QCOMPARE(global.count(), 1);
        QCOMPARE(global.get(0).value(QStringLiteral("txid")).toByteArray(), proof);
        global.find(firstWords);
        QTRY_COMPARE(done.count(), 3);
        QCOMPARE(global.count(), 1);
        QCOMPARE(global.get(0).value(QStringLiteral("txid")).toByteArray(), first);
    }

    // A cache of the earlier shape (a row per message) is only a cache: it is dropped and filled
    // again in the new shape; the ledger's rows stay as they are.
    void earlierShapeIsReplaced()
    {
        Env env;
        const QByteArray bea = addContact(env, fixtures::accountB(), QStringLiteral("Bea"));
        const QByteArray txid = addText(env, bea, 1'000'000, QStringLiteral("kept in the ledger"));
        env.db->database().exec("CREATE TABLE MessageCache (txid BLOB PRIMARY KEY, sender BLOB NOT NULL, "
                                "stamp INTEGER NOT NULL, body BLOB NOT NULL) WITHOUT ROWID");
        env.db->database().exec("INSERT INTO MessageCache VALUES (x'01', x'02', 3, x'04')");
        const QByteArray record = env.db->recordDao().getRecord(txid)->encrypted.value_or(QByteArray());
        auto context = contextOver(env);
        QTRY_VERIFY_WITH_TIMEOUT(indexed(*context), 30000);
        QCOMPARE(env.count("SELECT count(*) FROM pragma_table_info('MessageCache') WHERE name = 'txid'"), 0);
        QCOMPARE(env.db->messageCacheDao().count(), 1);
        QCOMPARE(cachedText(env, *context, txid), QStringLiteral("kept in the ledger"));
        QCOMPARE(env.db->recordDao().getRecord(txid)->encrypted.value_or(QByteArray()), record);
    }

    // The indexer's connection and the window's write the same bundles at the same time, each
    // entry in a transaction of its own: neither loses the other's entries.
    void writersOfOneBundleKeepEachOthersEntries()
    {
        Env env;
        QList<QByteArray> txids;
        {
            DbTransaction tx(*env.db);
            for (int i = 0; i < MessageCacheDao::bundleRows; ++i) {
                RecordModel r;
                r.txid = QByteArray::number(i).rightJustified(36, '0');
                r.floor = 1;
                r.recipient = env.me();
                r.sender = QByteArray(32, '\x22');
                r.stamp = 1000 + i;
                r.value = 1;
                r.encrypted = QByteArray(16, '\x01');
                env.db->recordDao().insert(r);
                txids << r.txid;
            }
            tx.commit();
        }
        LocalSeal seal;
        seal.setKey(LocalSeal::makeKey());
        AppDatabase other(env.db->path());
        other.database();
        const auto write = [&](AppDatabase& db, int parity) {
            const auto batch = seal.batch();
            for (int i = parity; i < txids.size(); i += 2)
                db.messageCacheDao().store({{txids[i], textContent(QStringLiteral("entry %1").arg(i))}}, *batch);
        };
        std::thread window([&] { write(*env.db, 0); });
        write(other, 1);
        window.join();
        const auto batch = seal.batch();
        const QHash<QByteArray, QByteArray> stored = env.db->messageCacheDao().contents(txids, *batch);
        QCOMPARE(stored.size(), txids.size());
        for (int i = 0; i < txids.size(); ++i)
            QCOMPARE(stored.value(txids[i]), textContent(QStringLiteral("entry %1").arg(i)));
    }

    // The indexer leaves the cores to the window and the engine: while a page or a search runs,
    // or the engine catches up, its walk counts the rows but decrypts none; then it goes on.
    void indexerWaitsForTheWindow_data()
    {
        QTest::addColumn<bool>("catchingUp");
        QTest::newRow("a page or a search running") << false;
        QTest::newRow("the engine catching up") << true;
    }
    void indexerWaitsForTheWindow()
    {
        QFETCH(bool, catchingUp);
        Env env;
        const QByteArray bea = addContact(env, fixtures::accountB(), QStringLiteral("Bea"));
        for (int i = 0; i < 6; ++i)
            addText(env, bea, 1'000'000 + i * 1000, QStringLiteral("words %1").arg(i));
        auto hold = catchingUp ? nullptr : std::make_unique<ForegroundWork::Hold>();
        auto context = contextOver(env);
        MessageIndexer& indexer = context->messageIndexer();
        // Only this test says whether the engine catches up (no floor it sees can say otherwise).
        QObject::disconnect(&context->syncStatus(), nullptr, &indexer, nullptr);
        if (catchingUp)
            indexer.setCatchingUp(true);
        // The walk has counted the rows: from here it waits before reading its first batch.
        QTRY_COMPARE(indexer.total(), qint64(6));
        QVERIFY(indexer.isWalking());
        QCOMPARE(env.count("SELECT count(*) FROM MessageCache"), 0);
        QCOMPARE(indexer.indexed(), qint64(0));
        hold.reset();
        indexer.setCatchingUp(false);
        QTRY_VERIFY_WITH_TIMEOUT(indexed(*context), 30000);
        QCOMPARE(env.db->messageCacheDao().count(), 6);
    }

    // Notes to oneself are a chat like the others: the search across all chats finds them under
    // the own contact's name.
    void searchFindsNotesToSelf()
    {
        Env env;
        const QByteArray bea = addContact(env, fixtures::accountB(), QStringLiteral("Bea"));
        addContact(env, *env.account, QString()); // start-up gives it its remark
        addText(env, bea, 1'000'000, QStringLiteral("the ferry leaves at nine"));
        const QByteArray note = addText(env, env.me(), 1'001'000, QStringLiteral("pack for the FERRY"));

        auto context = contextOver(env);
        QTRY_VERIFY_WITH_TIMEOUT(indexed(*context), 60000);
        const QString ownName = env.db->contactDao().getContact(env.me()).value_or(ContactModel()).tag;
        QVERIFY(!ownName.isEmpty());

        GlobalSearch& global = context->globalSearch();
        QSignalSpy done(&global, &GlobalSearch::finished);
        global.find(QStringLiteral("ferry"));
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(global.count(), 2);
        QCOMPARE(global.contactCount(), 2);
        QCOMPARE(global.get(0).value(QStringLiteral("txid")).toByteArray(), note);
        QCOMPARE(global.get(0).value(QStringLiteral("contactAddress")).toByteArray(), env.me());
        QCOMPARE(global.get(0).value(QStringLiteral("contactName")).toString(), ownName);
        QCOMPARE(global.get(1).value(QStringLiteral("contactName")).toString(), QStringLiteral("Bea"));
    }

    // The indexer caches every row (texts, files, rows that are no message), the chat's search
    // reads the cache and decrypts the rows it lacks, and the search across all chats finds the
    // words in every contact's chat, grouped by contact, newest contact first.
    void indexerAndSearchAcrossChats()
    {
        Env env;
        const QByteArray bea = addContact(env, fixtures::accountB(), QStringLiteral("Bea"));
        const QByteArray cyd = addContact(env, fixtures::accountC(), QStringLiteral("Cyd"));
        QList<QByteArray> beaHits;
        QList<QByteArray> cydHits;
        // Bea's chat is longer than its first page: its older matches come from the cache alone.
        QList<QByteArray> beaMisses;
        for (int i = 0; i < 48; ++i) {
            const bool match = i % 8 == 3;
            const QString text =
                match ? QStringLiteral("see the Lighthouse at %1").arg(i) : QStringLiteral("plain words %1").arg(i);
            const QByteArray txid = addText(env, bea, 1'000'000 + i * 1000, text, i % 2);
            (match ? beaHits : beaMisses).prepend(txid);
            if (i % 24 == 5)
                cydHits.prepend(addText(env, cyd, 1'000'500 + i * 1000, QStringLiteral("LIGHTHOUSE ahead")));
        }
        // A chat of another contact group: the search of this group shows nothing of it.
        ContactModel hidden;
        hidden.address = QByteArray(32, '\x44');
        hidden.stamp = 1;
        hidden.tag = QStringLiteral("Hidden");
        hidden.groupid = 7;
        env.db->contactDao().insertOrReplace(hidden);
        addText(env, hidden.address, 1'990'000, QStringLiteral("a lighthouse in another group"));
        cydHits.prepend(addFile(env, cyd, 1'900'000, QStringLiteral("lighthouse.txt")));
        // Junk no key opens: cached as no message, found by nothing.
        RecordModel junk;
        junk.txid = QByteArray(36, '\x7e');
        junk.floor = 1;
        junk.recipient = env.me();
        junk.sender = bea;
        junk.stamp = 1'950'000;
        junk.value = 1;
        junk.encrypted = QByteArray(512, '\x01');
        env.db->recordDao().insert(junk);

        auto context = contextOver(env);
        QTRY_VERIFY_WITH_TIMEOUT(indexed(*context), 60000);
        QCOMPARE(context->messageIndexer().indexed(), env.count("SELECT count(*) FROM Record"));
        QCOMPARE(env.db->messageCacheDao().count(), env.count("SELECT count(*) FROM Record"));

        GlobalSearch& global = context->globalSearch();
        QSignalSpy done(&global, &GlobalSearch::finished);
        global.find(QStringLiteral("  lighthouse "));
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(global.count(), int(beaHits.size() + cydHits.size()));
        QCOMPARE(global.contactCount(), 2);
        // Cyd's file is the newest match: Cyd's group comes first, each group newest first.
        QList<QByteArray> listed;
        for (int row = 0; row < global.count(); ++row)
            listed << global.get(row).value(QStringLiteral("txid")).toByteArray();
        QCOMPARE(listed, cydHits + beaHits);
        QCOMPARE(global.get(0).value(QStringLiteral("contactName")).toString(), QStringLiteral("Cyd"));
        QVERIFY(global.get(0).value(QStringLiteral("firstOfContact")).toBool());
        QVERIFY(global.get(0).value(QStringLiteral("isAttachment")).toBool());
        QCOMPARE(global.get(0).value(QStringLiteral("contactHits")).toInt(), int(cydHits.size()));
        QVERIFY(global.get(int(cydHits.size())).value(QStringLiteral("firstOfContact")).toBool());
        QCOMPARE(global.get(int(cydHits.size())).value(QStringLiteral("contactName")).toString(),
                 QStringLiteral("Bea"));
        QCOMPARE(global.matchRanges(QStringLiteral("LIGHTHOUSE, lighthouse")), (QVariantList{0, 10, 12, 10}));

        // A newer query drops the walk before it; an empty one clears the list.
        global.find(QStringLiteral("plain words 47"));
        QTRY_COMPARE(done.count(), 2);
        QCOMPARE(global.count(), 1);
        global.clear();
        QTRY_COMPARE(done.count(), 3);
        QCOMPARE(global.count(), 0);

        // The chat's own search gives the same matches, those beyond the chat's first page from
        // the cache; it still finds those of rows the cache lacks (decrypted, then cached), and
        // entries swapped between two old rows mislead it in neither direction.
        const QByteArray oldestHit = beaHits.last();
        const QByteArray oldMiss = beaMisses.at(beaMisses.size() - 2);
        const QByteArray swappedHit = beaHits.at(beaHits.size() - 2);
        {
            const auto batch = context->securityService().localSeal()->batch();
            env.db->messageCacheDao().removeRows({rowidOf(env, oldestHit)}, *batch);
        }
        QVERIFY(!cachedContent(env, *context, oldestHit));
        swapEntries(env, *context->securityService().localSeal(), rowidOf(env, swappedHit), rowidOf(env, oldMiss));
        QCOMPARE(cachedText(env, *context, swappedHit), QString());
        ChatProvider chat(*env.db, context->securityService(), bea);
        chat.loadInitialMessages();
        QTRY_VERIFY(!chat.isLoading());
        QVERIFY(chat.rowOf(oldestHit) < 0 && chat.rowOf(swappedHit) < 0 && chat.rowOf(oldMiss) < 0);
        ChatSearch search(*env.db, context->securityService(), chat);
        search.find(QStringLiteral("lighthouse"));
        QTRY_VERIFY(search.isComplete());
        QCOMPARE(search.hits(), beaHits);
        QTRY_VERIFY(cachedContent(env, *context, oldestHit).has_value());
        QTRY_COMPARE(cachedText(env, *context, swappedHit), QStringLiteral("see the Lighthouse at 11"));

        // New rows are indexed as they arrive.
        addText(env, cyd, 5'000'000, QStringLiteral("a late lighthouse"));
        context->messageIndexer().schedule();
        QTRY_VERIFY_WITH_TIMEOUT(indexed(*context)
                                     && context->messageIndexer().indexed() == env.count("SELECT count(*) FROM Record"),
                                 30000);
        global.find(QStringLiteral("late lighthouse"));
        QTRY_COMPARE(done.count(), 4);
        QCOMPARE(global.count(), 1);
    }
};

QTEST_MAIN(TestMessageCache)
#include "tst_message_cache.moc"
