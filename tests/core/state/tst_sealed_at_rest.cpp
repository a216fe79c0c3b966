// What the user queued or drafted, as the whole program stores it: no byte of it is readable in
// any file of the profile, the program still shows it, and the local storage key that seals it
// follows the account (kept while the keyring is locked, new on restore, gone with the account).

#include "support/chat_sends.h"
#include "support/sync_test_env.h"

#include "core/database/contact_dao.h"
#include "core/database/draft_dao.h"
#include "core/database/message_cache_dao.h"
#include "core/database/send_queue_dao.h"
#include "core/platform/keychain_key_protection.h"
#include "core/services/sync_engine.h"
#include "core/state/account_steps.h"
#include "core/state/app_context.h"
#include "core/state/chat_input_controller.h"
#include "core/state/chat_provider.h"
#include "core/state/chat_search.h"
#include "core/state/global_search.h"
#include "core/state/message_indexer.h"
#include "core/services/message_codec.h"

#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

using sync_test::Env;

namespace {

const QString textMarker = QStringLiteral("queued-text-marker-7Qx2");
const QString draftMarker = QStringLiteral("draft-marker-Zp41");
const QString olderMarker = QStringLiteral("older-build-draft-marker-Kd93");
const QString untouchedMarker = QStringLiteral("older-build-draft-never-opened-Rt55");
const QByteArray otherChat(32, '\x22');
const QByteArray fileMarker = QByteArrayLiteral("file-marker-bytes-W8m0");
const QString receivedMarker = QStringLiteral("received-marker-Hn62");
const QString sentMarker = QStringLiteral("sent-copy-marker-Uv08");

// A keyring that can be locked: while locked every call fails, as a locked keyring's would.
struct Keyring
{
    QHash<QString, QByteArray> entries;
    bool locked = false;
};
class KeyringStore : public SecretStore
{
public:
    explicit KeyringStore(Keyring& keyring) : _keyring(keyring) {}
    bool write(const QString& name, const QByteArray& secret) override
    {
        if (_keyring.locked)
            return false;
        _keyring.entries.insert(name, secret);
        return true;
    }
    std::optional<QByteArray> read(const QString& name) override
    {
        if (_keyring.locked || !_keyring.entries.contains(name))
            return std::nullopt;
        return _keyring.entries.value(name);
    }
    bool remove(const QString& name) override
    {
        if (_keyring.locked)
            return false;
        _keyring.entries.remove(name);
        return true;
    }
    Failure lastFailure() const override { return _keyring.locked ? Failure::Locked : Failure::Unspecified; }
    Access access() override { return _keyring.locked ? Access::Locked : Access::Open; }

private:
    Keyring& _keyring;
};

std::unique_ptr<AppContext> contextOver(Env& env, std::unique_ptr<KeyProtection> protection = {})
{
    AppContext::Options options;
    options.protection = protection ? std::move(protection) : std::make_unique<PlainKeyProtection>();
    // Nothing listens there: every send stays queued.
    options.client = sync_test::fastConfig(QStringLiteral("127.0.0.1:9"));
    auto context = std::make_unique<AppContext>(*env.db, *env.prefs, std::move(options));
    context->init();
    return context;
}

// The friend to write to, with its key, and money enough to queue for it.
ContactModel befriend(Env& env)
{
    const AccountModel b = fixtures::accountB();
    ContactModel c;
    c.address = b.addressHash;
    c.stamp = 1;
    c.tag = QStringLiteral("Bea");
    c.publickey = b.publicKeyX509;
    env.db->contactDao().insertOrReplace(c);
    RecordModel money;
    money.txid = QByteArray(36, '\x51');
    money.floor = 1;
    money.recipient = env.me();
    money.sender = QByteArray(32, 0);
    money.stamp = 1000;
    money.value = 1'000'000'000;
    env.db->recordDao().insert(money);
    return *env.db->contactDao().getContact(b.addressHash);
}

// A message of `contact`'s chat as the ledger stores it (encrypted for the user): received, or
// the user's own copy of a sent one.
QByteArray addMessage(Env& env, const QByteArray& contact, const QString& text, qint64 stamp, qint64 direction = 0)
{
    RecordModel r;
    r.txid = QByteArray(32, char(0x60 + direction)) + QByteArray::number(stamp).right(4);
    r.floor = 1;
    r.recipient = env.me();
    r.sender = contact;
    r.stamp = stamp;
    r.value = 1000;
    r.direction = direction;
    r.encrypted = *MessageCodec::encryptChunks(text.toUtf8(), env.account->publicKey);
    env.db->recordDao().insert(r);
    return r.txid;
}

bool indexed(AppContext& context)
{
    const MessageIndexer& indexer = context.messageIndexer();
    return indexer.isDone() && indexer.total() > 0 && indexer.indexed() == indexer.total();
}

struct Chat
{
    ChatProvider provider;
    ChatInputController input;
    Chat(AppContext& context, const QByteArray& contact)
        : provider(context.database(), context.securityService(), contact),
          input(context.database(), context.syncEngine(), provider, chat_sends::english)
    {
        provider.loadInitialMessages();
    }
    bool settled()
    {
        return QTest::qWaitFor([&] { return !provider.isLoading(); }, 20000);
    }
    QStringList shownTexts() const
    {
        QStringList out;
        for (const ChatMessageItem& m : provider.messages())
            if (m.queueId == 0 && m.text)
                out << *m.text;
        return out;
    }
    QStringList queuedTexts() const
    {
        QStringList out;
        for (const ChatMessageItem& m : provider.messages())
            if (m.queueId != 0 && m.text)
                out << *m.text;
        return out;
    }
};

QByteArray rawColumn(Env& env, const char* sql)
{
    SQLite::Statement q(env.db->database(), sql);
    QByteArray out;
    while (q.executeStep())
        out += QByteArray(static_cast<const char*>(q.getColumn(0).getBlob()), q.getColumn(0).getBytes()) + '|';
    return out;
}

} // namespace

class TestSealedAtRest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The main promise: after a checkpoint, neither the database nor its -wal/-shm nor any other
    // file under the profile holds a byte of what was received, sent, queued, drafted or searched
    // for, and the program reads all of it back. A draft an older build left in the clear is
    // sealed at start as well; what the chat and the search decrypted is cached only sealed.
    void markersAppearInNoFile()
    {
        Env env;
        const ContactModel bea = befriend(env);
        // What a build before the seal left: a draft in the clear, in a table without the marker.
        env.db->database().exec("CREATE TABLE Draft (contact BLOB PRIMARY KEY, text TEXT NOT NULL, "
                                "stamp INTEGER NOT NULL)");
        {
            SQLite::Statement q(env.db->database(), "INSERT INTO Draft VALUES (?, ?, 1)");
            q.bind(1, bea.address.constData(), int(bea.address.size()));
            q.bind(2, olderMarker.toStdString());
            q.exec();
            // One the user never opens: only the sealing at start can reach it.
            q.reset();
            q.bind(1, otherChat.constData(), int(otherChat.size()));
            q.bind(2, untouchedMarker.toStdString());
            q.exec();
        }
        // In the file itself, as an older build that closed leaves it: the page that held it
        // must be overwritten, not only left behind in free space.
        QVERIFY(env.db->checkpoint());
        QTemporaryDir outside; // the picked file lives outside the profile
        const QString picked = outside.filePath(QStringLiteral("note.bin"));
        {
            QFile f(picked);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(fileMarker.repeated(200));
        }

        addMessage(env, bea.address, receivedMarker, 2000);
        addMessage(env, bea.address, sentMarker, 3000, 1);
        auto context = contextOver(env);
        {
            Chat chat(*context, bea.address);
            QVERIFY(chat.settled());
            QCOMPARE(chat.shownTexts(), (QStringList{sentMarker, receivedMarker}));
            QCOMPARE(chat.input.draft(), olderMarker);
            QCOMPARE(chat_sends::text(chat.input, textMarker), QString());
            QCOMPARE(chat_sends::outcome(chat.input, &ChatInputController::attachmentSendFinished,
                                         [&] { return chat.input.sendFile(QUrl::fromLocalFile(picked)); }),
                     QString());
            chat.input.setDraft(draftMarker);
            chat.input.saveDraft();
        }
        // Sealed once the engine has found the file sound.
        QTRY_COMPARE(env.count("SELECT count(*) FROM Draft WHERE sealed = 0"), 0);
        // Every message cached; both searches find the markers in the cache.
        QTRY_VERIFY_WITH_TIMEOUT(indexed(*context), 30000);
        QCOMPARE(env.db->messageCacheDao().count(), env.count("SELECT count(*) FROM Record"));
        GlobalSearch& global = context->globalSearch();
        QSignalSpy searched(&global, &GlobalSearch::finished);
        global.find(receivedMarker);
        QTRY_COMPARE(searched.count(), 1);
        QCOMPARE(global.count(), 1);
        {
            Chat chat(*context, bea.address);
            QVERIFY(chat.settled());
            ChatSearch search(*env.db, context->securityService(), chat.provider);
            search.find(sentMarker);
            QTRY_VERIFY(search.isComplete());
            QCOMPARE(search.count(), 1);
        }
        QTRY_VERIFY(env.db->checkpoint());

        const QList<QByteArray> markers{textMarker.toUtf8(),      draftMarker.toUtf8(), olderMarker.toUtf8(),
                                        untouchedMarker.toUtf8(), fileMarker,           receivedMarker.toUtf8(),
                                        sentMarker.toUtf8()};
        int files = 0;
        QDirIterator it(env.dir.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
            const QByteArray bytes = f.readAll();
            ++files;
            for (const QByteArray& marker : markers)
                QVERIFY2(!bytes.contains(marker), qPrintable(f.fileName() + QStringLiteral(" holds ") + marker));
        }
        QVERIFY(files >= 2); // the database and the preferences at least

        // The program reads all of it back: the queue shows the text and holds the file's bytes,
        // the draft comes back in a chat opened anew.
        Chat again(*context, bea.address);
        QVERIFY(again.settled());
        QCOMPARE(again.queuedTexts(), QStringList{textMarker});
        QCOMPARE(again.input.draft(), draftMarker);
        QCOMPARE(env.db->draftDao().text(otherChat), untouchedMarker);
        const QList<SendItem> queued = env.db->sendQueueDao().itemsFor(bea.address);
        QCOMPARE(queued.size(), 2);
        QCOMPARE(env.db->sendQueueDao().item(queued.at(1).id)->body, fileMarker.repeated(200));
    }

    // A keyring locked at start: the account (stored plain) loads, but the storage key does not.
    // Nothing sealed is read, changed or replaced, a new send is refused with a reason, and once
    // the keyring opens again everything is there.
    void lockedKeyTouchesNothingSealed()
    {
        Env env;
        const ContactModel bea = befriend(env);
        Keyring keyring;
        auto keychain = [&] {
            return std::make_unique<KeychainKeyProtection>(std::make_unique<KeyringStore>(keyring));
        };
        // The environment's own account service made a plain one; this one is made under the keyring.
        env.prefs->remove(SecurityService::prefStorageKey);
        addMessage(env, bea.address, receivedMarker, 2000);
        {
            auto context = contextOver(env, keychain());
            QTRY_VERIFY_WITH_TIMEOUT(indexed(*context), 30000);
            Chat chat(*context, bea.address);
            QVERIFY(chat.settled());
            QCOMPARE(chat_sends::text(chat.input, textMarker), QString());
            chat.input.setDraft(draftMarker);
            chat.input.saveDraft();
        }
        const QString storedKey = env.prefs->getString(SecurityService::prefStorageKey);
        QVERIFY(KeychainKeyProtection::entryNameOf(*SecurityService::_hexToBytes(storedKey)));
        const QByteArray bodies = rawColumn(env, "SELECT body FROM SendQueue ORDER BY id");
        const QByteArray drafts = rawColumn(env, "SELECT text FROM Draft");
        const QByteArray cached = rawColumn(env, "SELECT low || high || body FROM MessageCache ORDER BY bundle");
        QVERIFY(!cached.isEmpty());

        // The account key as a build before the keyring sealed it left it: plain, so the account
        // opens while its storage key waits for the keyring.
        env.prefs->setString(SecurityService::prefPrivateKey, QString::fromLatin1(fixtures::accountAPkcs8().toHex()));
        keyring.locked = true;
        {
            auto context = contextOver(env, keychain());
            QVERIFY(context->securityService().hasAccount());
            QVERIFY(!context->securityService().localSeal()->hasKey());
            // A message arriving meanwhile is shown too, and cached by nothing.
            addMessage(env, bea.address, QStringLiteral("arrived while locked"), 4000);
            Chat chat(*context, bea.address);
            QVERIFY(chat.settled());
            // The chat opens the slow way: every message is there (newest first).
            QCOMPARE(chat.shownTexts(), (QStringList{QStringLiteral("arrived while locked"), receivedMarker}));
            QVERIFY(!context->globalSearch().isAvailable());
            QCOMPARE(chat.queuedTexts(), QStringList());
            QCOMPARE(chat.input.draft(), QString());
            const QString refused = chat_sends::text(chat.input, QStringLiteral("typed while locked"));
            QVERIFY2(refused.contains(QStringLiteral("local storage key")), qPrintable(refused));
            chat.input.setDraft(QStringLiteral("drafted while locked"));
            chat.input.saveDraft();
        }
        QCOMPARE(env.prefs->getString(SecurityService::prefStorageKey), storedKey);
        QCOMPARE(rawColumn(env, "SELECT body FROM SendQueue ORDER BY id"), bodies);
        QCOMPARE(rawColumn(env, "SELECT text FROM Draft"), drafts);
        QCOMPARE(rawColumn(env, "SELECT low || high || body FROM MessageCache ORDER BY bundle"), cached);

        keyring.locked = false;
        auto context = contextOver(env, keychain());
        Chat chat(*context, bea.address);
        QVERIFY(chat.settled());
        QCOMPARE(chat.queuedTexts(), QStringList{textMarker});
        QCOMPARE(chat.input.draft(), draftMarker);
        QTRY_VERIFY_WITH_TIMEOUT(indexed(*context), 30000);
        QCOMPARE(env.db->messageCacheDao().count(), env.count("SELECT count(*) FROM Record"));
    }

    // A restored account gets a new storage key: what the old one sealed can never be opened
    // again and is dropped, the message cache too (then filled again under the new key).
    // Deleting the account removes the key and every sealed row.
    void restoreMakesANewKeyAndDeleteRemovesIt()
    {
        Env env;
        const ContactModel bea = befriend(env);
        addMessage(env, bea.address, receivedMarker, 2000);
        auto context = contextOver(env);
        QTRY_VERIFY_WITH_TIMEOUT(indexed(*context), 30000);
        const QByteArray oldKeyId = context->securityService().localSeal()->keyId();
        const auto sealedUnder = [&](const QByteArray& keyId) {
            SQLite::Statement q(env.db->database(), "SELECT count(*) FROM MessageCache WHERE substr(body, 2, 4) = ?");
            q.bind(1, keyId.constData(), int(keyId.size()));
            return q.executeStep() ? q.getColumn(0).getInt64() : -1;
        };
        QVERIFY(sealedUnder(oldKeyId) > 0);
        QCOMPARE(sealedUnder(oldKeyId), env.count("SELECT count(*) FROM MessageCache"));
        auto queueAndDraft = [&] {
            Chat chat(*context, bea.address);
            QVERIFY(chat.settled());
            QCOMPARE(chat_sends::text(chat.input, textMarker), QString());
            chat.input.setDraft(draftMarker);
            chat.input.saveDraft();
        };
        queueAndDraft();
        QCOMPARE(env.count("SELECT count(*) FROM SendQueue"), 1);
        QCOMPARE(env.count("SELECT count(*) FROM Draft"), 1);
        const QString firstKey = env.prefs->getString(SecurityService::prefStorageKey);
        QCOMPARE(firstKey.size(), 64);

        SecurityService& security = context->securityService();
        const std::optional<QString> backup = security.exportBackupString(QStringLiteral("pass phrase"));
        QVERIFY(backup);
        QVERIFY(security.restoreFromBackup(*backup, QStringLiteral("pass phrase")));
        QVERIFY(context->accountSteps().onAccountCreatedOrRestored(false));
        QVERIFY(env.prefs->getString(SecurityService::prefStorageKey) != firstKey);
        QCOMPARE(env.count("SELECT count(*) FROM SendQueue"), 0);
        QCOMPARE(env.count("SELECT count(*) FROM Draft"), 0);
        QCOMPARE(sealedUnder(oldKeyId), 0);
        const QByteArray newKeyId = security.localSeal()->keyId();
        QTRY_COMPARE_WITH_TIMEOUT(env.db->messageCacheDao().count(), env.count("SELECT count(*) FROM Record"), 30000);
        QCOMPARE(sealedUnder(newKeyId), env.count("SELECT count(*) FROM MessageCache"));

        queueAndDraft();
        QCOMPARE(env.count("SELECT count(*) FROM SendQueue"), 1);
        security.deleteAccount();
        context->accountSteps().onAccountDeleted();
        QVERIFY(!env.prefs->contains(SecurityService::prefStorageKey));
        QVERIFY(!security.localSeal()->hasKey());
        QTRY_COMPARE(env.count("SELECT count(*) FROM SendQueue"), 0);
        QCOMPARE(env.count("SELECT count(*) FROM Draft"), 0);
        QTRY_COMPARE(env.count("SELECT count(*) FROM MessageCache"), 0);
    }
};

QTEST_MAIN(TestSealedAtRest)
#include "tst_sealed_at_rest.moc"
