// The sealed message cache as the whole program uses it: the indexer fills it for every row, a
// chat page and a search read it, a cached body that does not open for its row (changed,
// swapped, cut, sealed under another key) is never believed: the message is decrypted again
// from its record, shown right and sealed again. Search across all chats finds words in every
// contact's chat and groups them by contact.

#include "support/sync_test_env.h"

#include "core/crypto/local_seal.h"
#include "core/database/contact_dao.h"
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

QByteArray bodyOf(Env& env, const QByteArray& txid)
{
    return env.db->messageCacheDao().body(txid).value_or(QByteArray());
}

void setBody(Env& env, const QByteArray& txid, const QByteArray& body)
{
    SQLite::Statement q(env.db->database(), "UPDATE MessageCache SET body = ? WHERE txid = ?");
    q.bind(1, body.constData(), int(body.size()));
    q.bind(2, txid.constData(), int(txid.size()));
    QCOMPARE(q.exec(), 1);
}

// What the cache body of `txid` opens to now, as text ("" when it does not open).
QString cachedText(Env& env, AppContext& context, const QByteArray& txid)
{
    const auto batch = context.securityService().localSeal()->batch();
    QByteArray scratch;
    const auto content = CachedDecoder::open(bodyOf(env, txid), txid, *batch, scratch);
    return content ? content->text : QString();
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
    // A chat page believes a cached body only when it opens for its row under the current key.
    // The first row proves the page reads the cache at all: its body, sealed for it, says
    // something else than its record, and the page shows what the body says.
    void tamperedBodiesAreRefused_data()
    {
        QTest::addColumn<QString>("tamper");
        QTest::newRow("flipped byte") << "flip";
        QTest::newRow("swapped with another row") << "swap";
        QTest::newRow("truncated") << "truncate";
        QTest::newRow("sealed under another key") << "otherKey";
        QTest::newRow("not a sealed value") << "junk";
        QTest::newRow("empty") << "empty";
    }
    void tamperedBodiesAreRefused()
    {
        QFETCH(QString, tamper);
        Env env;
        const QByteArray bea = addContact(env, fixtures::accountB(), QStringLiteral("Bea"));
        const QByteArray first = addText(env, bea, 1'000'000, QStringLiteral("the first message"));
        const QByteArray second = addText(env, bea, 2'000'000, QStringLiteral("the second message"), 1);
        const QByteArray proof = addText(env, bea, 3'000'000, QStringLiteral("what the record says"));
        auto context = contextOver(env);
        QTRY_VERIFY_WITH_TIMEOUT(indexed(*context), 30000);
        QCOMPARE(cachedText(env, *context, first), QStringLiteral("the first message"));

        const LocalSeal& seal = *context->securityService().localSeal();
        MessageCodec::Content said;
        said.kind = MessageCodec::Content::Kind::text;
        said.text = QStringLiteral("what the cache says");
        setBody(env, proof, *seal.seal(MessageCodec::serializeContent(said), MessageCacheDao::identityOf(proof)));

        const QByteArray firstBody = bodyOf(env, first);
        const QByteArray secondBody = bodyOf(env, second);
        QByteArray tampered = firstBody;
        if (tamper == "flip") {
            tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 0x01);
        } else if (tamper == "swap") {
            tampered = secondBody;
            setBody(env, second, firstBody);
        } else if (tamper == "truncate") {
            tampered.chop(1);
        } else if (tamper == "otherKey") {
            tampered = *LocalSeal::sealWith(QByteArray(32, '\x5a'), MessageCodec::serializeContent(said),
                                           MessageCacheDao::identityOf(first));
        } else if (tamper == "junk") {
            tampered = QByteArray("what the cache says");
        } else {
            tampered.clear();
        }
        setBody(env, first, tampered);

        ChatProvider chat(*env.db, context->securityService(), bea);
        chat.loadInitialMessages();
        QTRY_VERIFY(!chat.isLoading());
        QCOMPARE(shownTexts(chat), (QStringList{QStringLiteral("what the cache says"), QStringLiteral("the second message"),
                                                QStringLiteral("the first message")}));
        // Sealed again from the record, so the next look reads it from the cache.
        QTRY_COMPARE(cachedText(env, *context, first), QStringLiteral("the first message"));
        QTRY_COMPARE(cachedText(env, *context, second), QStringLiteral("the second message"));

        // The search across all chats is never misled either: the tampered body is dropped
        // and its row indexed again from the record, so its words are found, the body's never.
        setBody(env, first, tampered);
        GlobalSearch& global = context->globalSearch();
        QSignalSpy done(&global, &GlobalSearch::finished);
        global.find(QStringLiteral("cache says"));
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(global.count(), 1);
        QCOMPARE(global.get(0).value(QStringLiteral("txid")).toByteArray(), proof);
        QTRY_COMPARE(cachedText(env, *context, first), QStringLiteral("the first message"));
        global.find(QStringLiteral("first message"));
        QTRY_COMPARE(done.count(), 2);
        QCOMPARE(global.count(), 1);
        QCOMPARE(global.get(0).value(QStringLiteral("txid")).toByteArray(), first);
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
        QCOMPARE(env.count("SELECT count(*) FROM MessageCache"), 6);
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
            const QString text = match ? QStringLiteral("see the Lighthouse at %1").arg(i)
                                       : QStringLiteral("plain words %1").arg(i);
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
        QCOMPARE(env.count("SELECT count(*) FROM MessageCache"), env.count("SELECT count(*) FROM Record"));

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
        QCOMPARE(global.get(int(cydHits.size())).value(QStringLiteral("contactName")).toString(), QStringLiteral("Bea"));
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
        // bodies swapped between two old rows mislead it in neither direction.
        const QByteArray oldestHit = beaHits.last();
        const QByteArray oldMiss = beaMisses.at(beaMisses.size() - 2);
        const QByteArray swappedHit = beaHits.at(beaHits.size() - 2);
        env.db->messageCacheDao().remove(oldestHit);
        const QByteArray hitBody = bodyOf(env, swappedHit);
        setBody(env, swappedHit, bodyOf(env, oldMiss));
        setBody(env, oldMiss, hitBody);
        ChatProvider chat(*env.db, context->securityService(), bea);
        chat.loadInitialMessages();
        QTRY_VERIFY(!chat.isLoading());
        QVERIFY(chat.rowOf(oldestHit) < 0 && chat.rowOf(swappedHit) < 0 && chat.rowOf(oldMiss) < 0);
        ChatSearch search(*env.db, context->securityService(), chat);
        search.find(QStringLiteral("lighthouse"));
        QTRY_VERIFY(search.isComplete());
        QCOMPARE(search.hits(), beaHits);
        QTRY_VERIFY(env.db->messageCacheDao().body(oldestHit).has_value());
        QTRY_COMPARE(cachedText(env, *context, swappedHit), QStringLiteral("see the Lighthouse at 11"));

        // New rows are indexed as they arrive.
        addText(env, cyd, 5'000'000, QStringLiteral("a late lighthouse"));
        context->messageIndexer().schedule();
        QTRY_VERIFY_WITH_TIMEOUT(indexed(*context) && context->messageIndexer().indexed()
                                     == env.count("SELECT count(*) FROM Record"), 30000);
        global.find(QStringLiteral("late lighthouse"));
        QTRY_COMPARE(done.count(), 4);
        QCOMPARE(global.count(), 1);
    }
};

QTEST_MAIN(TestMessageCache)
#include "tst_message_cache.moc"
