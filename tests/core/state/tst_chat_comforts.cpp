// What makes a chat comfortable to come back to, over a real chat provider and file database:
// the unsent text stays with its chat across leaving and restarting (and goes when sent, cleared
// or with the account), the "New messages" line stands above the oldest message the user had not
// read, and day headers name each day once, across midnight and across years, in both languages.

#include "core/crypto/local_seal.h"
#include "core/crypto/security_service.h"
#include "core/database/app_database.h"
#include "core/database/contact_dao.h"
#include "core/database/draft_dao.h"
#include "core/platform/preferences.h"
#include "core/services/sync_engine.h"
#include "core/state/account_steps.h"
#include "core/state/app_context.h"
#include "core/state/chat_input_controller.h"
#include "core/state/chat_provider.h"
#include "core/state/language.h"
#include "support/chat_sends.h"
#include "support/context_options.h"
#include "support/fixture_keys.h"
#include "support/messaging_party.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

using messaging::Party;

namespace {

const QByteArray friendAddress(32, '\x21');
const QByteArray otherAddress(32, '\x22');

// The program's state over one profile folder, as one start of the program builds it.
struct Start
{
    explicit Start(const QTemporaryDir& profile)
        : db(profile.filePath(QString::fromLatin1(AppDatabase::fileName))),
          prefs(withAccount(profile.filePath(QStringLiteral("preferences.ini")))),
          context(db, prefs, test_context::plainKeys())
    {
        context.init();
    }
    // Drafts are stored sealed under the account's storage key: the profile holds an account.
    static QString withAccount(const QString& path)
    {
        Preferences p(path);
        if (!p.contains(SecurityService::prefPrivateKey))
            p.setString(SecurityService::prefPrivateKey, QString::fromLatin1(fixtures::accountAPkcs8().toHex()));
        return path;
    }
    // One chat page's holders, as the page makes them.
    struct Chat
    {
        Chat(AppContext& context, const QByteArray& address)
            : provider(context.database(), context.securityService(), address),
              input(context.database(), context.syncEngine(), provider,
                    [&context](const QString& key) { return context.language().tr(key); })
        {}
        ChatProvider provider;
        ChatInputController input;
    };
    std::unique_ptr<Chat> open(const QByteArray& address) { return std::make_unique<Chat>(context, address); }

    AppDatabase db;
    Preferences prefs;
    AppContext context;
};

// What another connection to the file sees, opened with the profile's storage key: whether the
// Draft table exists, and its rows (one stored in the clear, or that does not open, says so).
QStringList storedDrafts(const QTemporaryDir& profile)
{
    SQLite::Database file(profile.filePath(QString::fromLatin1(AppDatabase::fileName)).toStdString(),
                          SQLite::OPEN_READONLY);
    if (!file.tableExists("Draft"))
        return {QStringLiteral("<no table>")};
    const Preferences prefs(profile.filePath(QStringLiteral("preferences.ini")));
    const QByteArray key = QByteArray::fromHex(prefs.getString(SecurityService::prefStorageKey).toLatin1());
    QStringList rows;
    SQLite::Statement q(file, "SELECT contact, text, sealed FROM Draft ORDER BY contact");
    while (q.executeStep()) {
        const auto bytes = [&](int i) {
            return QByteArray(static_cast<const char*>(q.getColumn(i).getBlob()), q.getColumn(i).getBytes());
        };
        if (q.getColumn(2).getInt() == 0) {
            rows << QStringLiteral("<in the clear> ") + QString::fromUtf8(bytes(1));
            continue;
        }
        const LocalSeal::Result opened = LocalSeal::openWith(key, bytes(1), QByteArrayLiteral("Draft:") + bytes(0));
        rows << (opened.status == LocalSeal::Opened::ok ? QString::fromUtf8(opened.plain)
                                                        : QStringLiteral("<does not open>"));
    }
    return rows;
}

// Answers every send at once as queued, as the engine does when it stored the item.
class QueuingSender : public MessageSender
{
public:
    void requestTextMessage(const ContactModel&, const QString&, QObject*, Done done) override { done(std::nullopt); }
    void requestPayment(qint64, const ContactModel&, int, QObject*, Done done) override { done(std::nullopt); }
    void requestFileAttachment(const ContactModel&, const QByteArray&, const QString&, const QString&, QObject*,
                               Done done) override
    {
        done(std::nullopt);
    }
};

qint64 at(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute)).toMSecsSinceEpoch();
}

} // namespace

class TestChatComforts : public QObject
{
    Q_OBJECT

private:
    static bool settle(ChatProvider& p)
    {
        return QTest::qWaitFor(
            [&] {
                QCoreApplication::processEvents();
                return !p.isLoading() && !p.isLoadingMore();
            },
            20000);
    }
    static QStringList labels(const ChatProvider& p)
    {
        QStringList out;
        for (int row = 0; row < p.rowCount(); ++row)
            out << p.data(p.index(row), ChatProvider::DayLabelRole).toString();
        return out;
    }

private Q_SLOTS:
    // ------------------------------------------------------------ drafts

    // However the chat was left, the text is there again after the program started again, and
    // only in its own chat. The disk is not written while the user is still typing.
    void draftSurvivesRestart_data()
    {
        QTest::addColumn<QString>("leaving");
        QTest::newRow("typing rested") << QStringLiteral("rest");
        QTest::newRow("chat left at once") << QStringLiteral("leave");
        QTest::newRow("program ended while typing") << QStringLiteral("quit");
    }
    void draftSurvivesRestart()
    {
        QFETCH(QString, leaving);
        QTemporaryDir profile;
        const QString typed = QStringLiteral(u"half a thought… 半句话\n  with a second line ");
        {
            Start first(profile);
            auto chat = first.open(friendAddress);
            QCOMPARE(chat->input.draft(), QString());
            for (int i = 1; i <= typed.size(); ++i)
                chat->input.setDraft(typed.left(i));
            QCOMPARE(chat->input.draft(), typed);
            QVERIFY(chat->input.draftPending());
            QCOMPARE(storedDrafts(profile), QStringList{});
            if (leaving == QLatin1String("rest")) {
                QTRY_VERIFY_WITH_TIMEOUT(!chat->input.draftPending(), ChatInputController::draftDelayMs * 3);
                QCOMPARE(storedDrafts(profile), QStringList{typed});
            } else if (leaving == QLatin1String("leave")) {
                chat->input.saveDraft();
                QVERIFY(!chat->input.draftPending());
                QCOMPARE(storedDrafts(profile), QStringList{typed});
            }
            // "quit": the holders go with the draft still waiting.
        }
        Start second(profile);
        QCOMPARE(second.db.database().execAndGet("PRAGMA user_version").getInt(), AppDatabase::schemaVersion);
        QCOMPARE(second.open(friendAddress)->input.draft(), typed);
        QCOMPARE(second.open(otherAddress)->input.draft(), QString());
    }

    // A draft goes when its text is sent, when the field is emptied (white space counts as
    // empty), and with the account; the other chats' drafts stay until the account goes.
    void draftGoes_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("sent") << QStringLiteral("sent");
        QTest::newRow("cleared") << QStringLiteral("cleared");
        QTest::newRow("only white space left") << QStringLiteral("blank");
        QTest::newRow("account deleted") << QStringLiteral("account");
    }
    void draftGoes()
    {
        QFETCH(QString, how);
        QTemporaryDir profile;
        Start start(profile);
        start.open(otherAddress)->input.setDraft(QStringLiteral("for the other chat"));
        auto stays = start.open(otherAddress);
        QCOMPARE(stays->input.draft(), QStringLiteral("for the other chat"));
        stays.reset();
        {
            auto chat = start.open(friendAddress);
            chat->input.setDraft(QStringLiteral("see you at eight"));
            chat->input.saveDraft();
        }
        QCOMPARE(storedDrafts(profile).size(), 2);

        if (how == QLatin1String("sent")) {
            QueuingSender sender;
            ChatProvider provider(start.db, start.context.securityService(), friendAddress);
            ChatInputController input(start.db, sender, provider, chat_sends::english);
            QCOMPARE(input.draft(), QStringLiteral("see you at eight"));
            QCOMPARE(chat_sends::text(input, input.draft()), QString());
            QCOMPARE(input.draft(), QString());
            QVERIFY(!input.draftPending());
            QCOMPARE(storedDrafts(profile), QStringList{QStringLiteral("for the other chat")});
        } else if (how == QLatin1String("account")) {
            QVERIFY(start.context.accountSteps().onAccountDeleted());
            QTRY_COMPARE_WITH_TIMEOUT(storedDrafts(profile), QStringList{}, 5000);
            return;
        } else {
            auto chat = start.open(friendAddress);
            chat->input.setDraft(how == QLatin1String("blank") ? QStringLiteral(" \n\t") : QString());
            QTRY_VERIFY_WITH_TIMEOUT(!chat->input.draftPending(), ChatInputController::draftDelayMs * 3);
            QCOMPARE(storedDrafts(profile), QStringList{QStringLiteral("for the other chat")});
        }
        QCOMPARE(start.open(friendAddress)->input.draft(), QString());
    }

    // Typing back to what is stored writes nothing; a failed write is reported and tried again
    // the next time.
    void draftWrittenOnlyWhenChanged()
    {
        QTemporaryDir profile;
        Start start(profile);
        {
            auto chat = start.open(friendAddress);
            chat->input.setDraft(QStringLiteral("abc"));
            chat->input.saveDraft();
        }
        auto chat = start.open(friendAddress);
        chat->input.setDraft(QStringLiteral("abcd"));
        QVERIFY(chat->input.draftPending());
        chat->input.setDraft(QStringLiteral("abc"));
        QVERIFY(!chat->input.draftPending());
        QCOMPARE(storedDrafts(profile), QStringList{QStringLiteral("abc")});
    }

    // ------------------------------------------------------------ the "New messages" line

    void dividerAboveOldestUnread_data()
    {
        QTest::addColumn<int>("readRows");     // received before lastseen
        QTest::addColumn<QList<int>>("after"); // after lastseen: 0 received, 1 own
        QTest::addColumn<int>("row");          // of the line once everything is loaded
        QTest::addColumn<int>("unread");
        QTest::newRow("several unread between own") << 3 << QList<int>{0, 1, 0, 0, 1} << 4 << 3;
        QTest::newRow("all read") << 4 << QList<int>{} << -1 << 0;
        QTest::newRow("only own ones after") << 2 << QList<int>{1, 1} << -1 << 0;
        QTest::newRow("never read") << 0 << QList<int>{0, 0, 0} << 2 << 3;
        QList<int> many(45, 0);
        QTest::newRow("more unread than the first page") << 5 << many << 44 << 45;
    }
    void dividerAboveOldestUnread()
    {
        QFETCH(int, readRows);
        QFETCH(QList<int>, after);
        QFETCH(int, row);
        QFETCH(int, unread);
        Party a(fixtures::accountAPkcs8());
        const AccountModel b = fixtures::accountB();
        a.addContact(b);
        const qint64 lastSeen = 1'000'000;
        for (int i = 0; i < readRows; ++i)
            a.addRow(b.addressHash, lastSeen - 1000 + i, i % 2, std::nullopt, QByteArray("read"));
        QList<QByteArray> unreadIds;
        for (int i = 0; i < after.size(); ++i) {
            const QByteArray id = a.addRow(b.addressHash, lastSeen + 1 + i, after[i], std::nullopt, QByteArray("new"));
            if (after[i] == 0)
                unreadIds << id;
        }
        if (readRows > 0)
            a.db().contactDao().updateLastSeen(b.addressHash, lastSeen);

        ChatProvider p(a.db(), a.security(), b.addressHash);
        QAbstractItemModelTester tester(&p, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(settle(p));
        while (p.hasMoreBefore()) {
            p.loadMoreBefore();
            QVERIFY(settle(p));
        }
        QCOMPARE(p.firstUnreadRow(), row);
        QCOMPARE(p.unreadCount(), unread);
        for (int r = 0; r < p.rowCount(); ++r)
            QCOMPARE(p.data(p.index(r), ChatProvider::FirstUnreadRole).toBool(), r == row);
        if (row >= 0)
            QCOMPARE(p.messages().at(row).txid, unreadIds.first());

        // What arrives while the chat is open is read as it comes: the line stays where it was.
        QSignalSpy moved(&p, &ChatProvider::firstUnreadRowChanged);
        a.addRow(b.addressHash, lastSeen + 10'000, 0, std::nullopt, QByteArray("live"));
        p.refresh();
        QTRY_COMPARE_WITH_TIMEOUT(p.rowCount(), readRows + int(after.size()) + 1, 20000);
        QCOMPARE(p.firstUnreadRow(), row < 0 ? -1 : row + 1);
        QCOMPARE(p.unreadCount(), unread);
        QVERIFY(!moved.isEmpty());

        // Opened again, everything has been read.
        ChatProvider again(a.db(), a.security(), b.addressHash);
        QVERIFY(settle(again));
        QCOMPARE(again.firstUnreadRow(), -1);
    }

    // While the first page shows only the newest unread ones, the line stands above the oldest
    // of them; paging further moves it to the older unread ones.
    void dividerMovesWithOlderPages()
    {
        Party a(fixtures::accountAPkcs8());
        const AccountModel b = fixtures::accountB();
        a.addContact(b);
        a.addRow(b.addressHash, 10, 0, std::nullopt, QByteArray("read"));
        a.db().contactDao().updateLastSeen(b.addressHash, 100);
        for (int i = 0; i < 40; ++i)
            a.addRow(b.addressHash, 200 + i, 0, std::nullopt, QByteArray::number(i));
        ChatProvider p(a.db(), a.security(), b.addressHash);
        QAbstractItemModelTester tester(&p, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(settle(p));
        QCOMPARE(p.rowCount(), ChatProvider::firstPageRows);
        QCOMPARE(p.firstUnreadRow(), ChatProvider::firstPageRows - 1);
        QSignalSpy changed(&p, &QAbstractItemModel::dataChanged);
        p.loadMoreBefore();
        QVERIFY(settle(p));
        QCOMPARE(p.rowCount(), 41);
        QCOMPARE(p.firstUnreadRow(), 39);
        QCOMPARE(p.messages().at(39).text, std::optional<QString>(QStringLiteral("0")));
        QCOMPARE(p.unreadCount(), 40);
        // The old row lost its line by a change that names the role.
        bool told = false;
        for (const QList<QVariant>& args : changed)
            told = told || args.at(2).value<QList<int>>().contains(ChatProvider::FirstUnreadRole);
        QVERIFY(told);
    }

    // ------------------------------------------------------------ day headers

    void dayHeaders_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("expected");
        // Rows newest first; the header stands on the oldest message of each day.
        QTest::newRow("English") << QStringLiteral("en")
                                 << QStringList{QStringLiteral("Today"),
                                                QString(),
                                                QStringLiteral("Yesterday"),
                                                QStringLiteral("Saturday, December 19"),
                                                QString(),
                                                QStringLiteral("Thursday, January 1"),
                                                QStringLiteral("Wednesday, December 31, 2025"),
                                                QStringLiteral("Friday, December 20, 2024")};
        QTest::newRow("Chinese") << QStringLiteral("zh")
                                 << QStringList{QStringLiteral(u"今天"),
                                                QString(),
                                                QStringLiteral(u"昨天"),
                                                QStringLiteral(u"12月19日 星期六"),
                                                QString(),
                                                QStringLiteral(u"1月1日 星期四"),
                                                QStringLiteral(u"2025年12月31日星期三"),
                                                QStringLiteral(u"2024年12月20日星期五")};
    }
    void dayHeaders()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, expected);
        Party a(fixtures::accountAPkcs8());
        const AccountModel b = fixtures::accountB();
        a.addContact(b);
        const qint64 stamps[] = {
            at(2024, 12, 20, 12, 0), at(2025, 12, 31, 23, 59), // the last minute of a year ...
            at(2026, 1, 1, 0, 0),                              // ... and the first of the next
            at(2026, 1, 1, 8, 30),   at(2026, 12, 19, 12, 0),
            at(2026, 12, 20, 0, 1),  at(2026, 12, 20, 23, 59), // a minute before midnight ...
            at(2026, 12, 21, 0, 0),                            // ... and midnight
        };
        for (qint64 stamp : stamps)
            a.addRow(b.addressHash, stamp, 0, std::nullopt, QByteArray("x"));
        ChatProvider p(a.db(), a.security(), b.addressHash);
        QAbstractItemModelTester tester(&p, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QDateTime now(QDate(2026, 12, 21), QTime(9, 0));
        p.setClock([&now] { return now; });
        p.setLanguage(language);
        QVERIFY(settle(p));
        QCOMPARE(p.roleNames().value(ChatProvider::DayLabelRole), QByteArray("dayLabel"));
        QCOMPARE(labels(p), expected);

        // At midnight today becomes yesterday, and the screen is told.
        QSignalSpy changed(&p, &QAbstractItemModel::dataChanged);
        now = QDateTime(QDate(2026, 12, 22), QTime(0, 0, 1));
        p.refreshDays();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(2).value<QList<int>>(), QList<int>{ChatProvider::DayLabelRole});
        QCOMPARE(labels(p).first(), ChatProvider::dayLabel(QDate(2026, 12, 21), now.date(), language));
        QCOMPARE(labels(p).at(2), ChatProvider::dayLabel(QDate(2026, 12, 20), now.date(), language));
        QVERIFY(labels(p).at(2) != expected.at(2));
    }

    // A message that arrives on the same day stands under that day's header; one of a new day
    // brings its own.
    void arrivingMessagesAndHeaders()
    {
        Party a(fixtures::accountAPkcs8());
        const AccountModel b = fixtures::accountB();
        a.addContact(b);
        a.addRow(b.addressHash, at(2026, 12, 20, 22, 0), 0, std::nullopt, QByteArray("late"));
        ChatProvider p(a.db(), a.security(), b.addressHash);
        QAbstractItemModelTester tester(&p, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QDateTime now(QDate(2026, 12, 21), QTime(9, 0));
        p.setClock([now] { return now; });
        QVERIFY(settle(p));
        QCOMPARE(labels(p), QStringList{QStringLiteral("Yesterday")});

        a.addRow(b.addressHash, at(2026, 12, 20, 23, 0), 0, std::nullopt, QByteArray("later"));
        p.refresh();
        QTRY_COMPARE_WITH_TIMEOUT(p.rowCount(), 2, 20000);
        QCOMPARE(labels(p), (QStringList{QString(), QStringLiteral("Yesterday")}));

        a.addRow(b.addressHash, at(2026, 12, 21, 0, 5), 0, std::nullopt, QByteArray("after midnight"));
        p.refresh();
        QTRY_COMPARE_WITH_TIMEOUT(p.rowCount(), 3, 20000);
        QCOMPARE(labels(p), (QStringList{QStringLiteral("Today"), QString(), QStringLiteral("Yesterday")}));
    }
};

QTEST_GUILESS_MAIN(TestChatComforts)
#include "tst_chat_comforts.moc"
