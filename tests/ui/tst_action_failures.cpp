// What the user is told when an action a screen can call meets a store that fails: the
// preferences store that cannot be written, a database that refuses writes, and one whose tables
// are gone. Every such action is called the way QML calls it (through the meta-object system) over
// the real app context; no exception may leave it (in the program that would end the process),
// and the failure must reach the user as a notice at the bottom of the window or as the text the
// screen gets back.

#include "account_actions.h"
#include "chat_page_helper.h"
#include "contacts_provider_singleton.h"
#include "core/crypto/aes_helper.h"
#include "core/crypto/base58.h"
#include "core/platform/plain_key_protection.h"
#include "core/crypto/security_service.h"
#include "core/database/app_database.h"
#include "core/database/contact_dao.h"
#include "core/database/hash_dao.h"
#include "core/database/record_dao.h"
#include "core/services/sync_engine.h"
#include "core/state/account_steps.h"
#include "core/state/contact_groups.h"
#include "core/state/language.h"
#include "core/state/theme_setting.h"
#include "core/state/chat_provider.h"
#include "core/state/contacts_provider.h"
#include "core/state/notification_center.h"
#include "core/platform/preferences.h"
#include "core/state/wallet_provider.h"
#include "desktop_integration.h"
#include "notices.h"
#include "support/context_options.h"
#include "support/fixture_keys.h"
#include "support/messaging_party.h"
#include "wallet_provider_singleton.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <SQLiteCpp/Database.h>
#include <functional>
#include <memory>

namespace {

// The store a row breaks. Each value is handled in three switches: breakStore makes the damage,
// detailOf gives the words the failure must carry, and nameOf labels the row. A new value needs a
// case in all three, otherwise breakStore returns false for it and the row stops there.
enum class Breakage { Preferences, DatabaseReadOnly, DatabaseDamaged };

// How the user learns of the failure: a notice, the text handed back to the screen, or both.
enum class Told { Notice, Back, NoticeAndBack };

// A profile with account A, a chain 100 floors high, money and contact B, the app context over
// it with an open chat page, and a backup string of A.
struct World
{
    // Member order matters because members are destroyed in reverse. The page and the actions go
    // before the context whose services they use, the context goes before the preferences and the
    // database it was built on, and the directory with their files goes last.
    QTemporaryDir dir;
    std::unique_ptr<AppDatabase> db;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<AppContext> context;
    AccountActions actions;
    // These three point into the context, which owns the objects. They are null until build() has
    // run.
    ContactsProvider* contacts = nullptr;
    WalletProvider* wallet = nullptr;
    NotificationCenter* notifications = nullptr;
    std::unique_ptr<ChatPageHelper> page;
    const QString pass = QStringLiteral("pass phrase");
    QString backup;
    QString file;
    bool called = false; // the action exists for QML and was invoked

    // The one path of the database file. breakStore opens it a second time, so the damage hits the
    // same file the context works on.
    QString dbPath() const { return dir.filePath(QString::fromLatin1(AppDatabase::fileName)); }
    ChatProvider* chat() const { return page->provider(); }
    ChatInputController* input() const { return page->input(); }

    // Fills the stores first and starts the context over them afterwards, so that init() already
    // finds the account, the chain and the contact. It reports trouble through its result, since
    // the QVERIFY macros return without a value and cannot be used here; the caller must check it
    // before going on.
    bool build()
    {
        // The preferences get a folder of their own, so breakStore can move that folder away
        // without touching the database beside it.
        QDir(dir.path()).mkdir(QStringLiteral("profile"));
        prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("profile/preferences.ini")));
        prefs->setString(SecurityService::prefPrivateKey, SecurityService::_bytesToHex(fixtures::accountAPkcs8()));
        // Fixes the language, because the tests check English texts and must not depend on the
        // locale of the machine.
        prefs->setString(Language::prefLocale, QStringLiteral("en"));

        db = std::make_unique<AppDatabase>(dbPath());
        db->database();
        const AccountModel me = fixtures::accountA();
        // Floors 1 to 100, one minute apart: floor 1 gets the time 1'766'000'060'000 and floor 100
        // gets 1'766'006'000'000. Each hash is its floor number repeated 32 times, so no two are
        // alike; that works as long as the floor fits in a char.
        for (qint64 floor = 1; floor <= 100; ++floor)
            db->hashDao().insert({floor, QByteArray(32, char(floor)), 1'766'000'000'000 + floor * 60'000});
        // Twenty records of 1'000'000'000 each, 20'000'000'000 in all, paid to account A at floor
        // 1. The "pay" action sends 100'000'000, a tenth of a single record, so an empty wallet
        // cannot be the reason it fails.
        for (int i = 0; i < 20; ++i) {
            RecordModel r;
            r.txid = messaging::newTxid();
            r.floor = 1;
            r.recipient = me.addressHash;
            r.sender = QByteArray(32, 0);
            r.stamp = 1000 + i;
            r.value = 1'000'000'000;
            db->recordDao().insert(r);
        }
        // B is the only contact stored. The save actions change its tag from "Bea" to "Bee", while
        // addContact uses C, which is not in the table yet.
        ContactModel b;
        b.address = fixtures::accountB().addressHash;
        b.publickey = fixtures::accountB().publicKeyX509;
        b.stamp = 1;
        b.tag = QStringLiteral("Bea");
        db->contactDao().insertOrReplace(b);

        context = std::make_unique<AppContext>(*db, *prefs, test_context::plainKeys());
        context->init();
        context->publish();
        // The client is not under test; stopped, it makes no traffic of its own meanwhile.
        context->syncEngine().stop();
        // createAccount gets account C's ready keys instead of generating a pair, so it is quick
        // and its result is known. The lambda holds its own copy of C because the generator is
        // called long after build() has returned.
        const AccountModel c = fixtures::accountC();
        context->securityService().setKeyGenerator([c] { return RsaKeyPair{c.publicKey, c.privateKey}; });
        actions.setSecurity(&context->securityService());
        actions.setAccountSteps(&context->accountSteps());
        actions.setGroups(&context->contactGroups());
        actions.setLanguage(&context->language());
        contacts = &context->contactsProvider();
        wallet = &context->walletProvider();
        notifications = &context->notifications();
        // The page is given nothing but an address, so it is made only after the context is
        // published. Its first load must end before a store is broken, or the failure of that load
        // would be mixed with the failure of the action under test.
        page = std::make_unique<ChatPageHelper>();
        page->setContactAddress(b.address);
        if (!chat() || !QTest::qWaitFor([this] { return !chat()->isLoading(); }, 5000))
            return false;
        // The backup has to be made while the stores still work. A failed export becomes an empty
        // string, which the last line of build() turns into false.
        backup = context->securityService().exportBackupString(pass).value_or(QString());

        // The file that sendFile attaches. The text may stay in the buffer until the QFile is
        // destroyed at the end of build(), which is early enough because the actions run later.
        QFile attachment(dir.filePath(QStringLiteral("note.txt")));
        if (!attachment.open(QIODevice::WriteOnly) || attachment.write("a few words") <= 0)
            return false;
        file = attachment.fileName();
        // Whatever the set-up scheduled (first reloads) runs now, before anything breaks.
        QTest::qWait(50);
        return !backup.isEmpty();
    }

    // Breaks one store and checks that it is broken.
    bool breakStore(Breakage breakage)
    {
        // Each case ends with a probe that must throw. If the probe gets through, the store is not
        // broken and the result is false, so a row cannot pass or fail on a store that still
        // works.
        switch (breakage) {
        case Breakage::Preferences: {
            // A folder that became a file: no write gets through, not even as root.
            if (!QDir(dir.path()).rename(QStringLiteral("profile"), QStringLiteral("profile.gone")))
                return false;
            // Opening for writing creates an ordinary file named "profile". The path
            // profile/preferences.ini now leads through a file instead of a folder, so it can be
            // neither opened nor created again.
            QFile blocker(dir.filePath(QStringLiteral("profile")));
            if (!blocker.open(QIODevice::WriteOnly))
                return false;
            blocker.close();
            try {
                prefs->setInt(QStringLiteral("probe"), 1);
                return false;
            } catch (const std::runtime_error&) {
                return true;
            }
        }
        case Breakage::DatabaseReadOnly:
            // What a read-only file gives, whoever the user is: to this thread's connection and
            // to the sync engine's, which makes the sends and empties the tables.
            db->database().exec("PRAGMA query_only = 1");
            context->syncEngine().runBlocking([](TovinClient&, MessageService&, AppDatabase& engineDb) {
                engineDb.database().exec("PRAGMA query_only = 1");
            });
            // The statement sets each tag to itself, so it would leave the data unchanged if it
            // did get through. It tries this thread's connection only.
            try {
                db->database().exec("UPDATE Contact SET tag = tag");
                return false;
            } catch (const SQLite::Exception&) {
                return true;
            }
        case Breakage::DatabaseDamaged: {
            // A second connection drops the tables from the shared file, so the connections
            // already open lose them too. It is opened without the create flag: a wrong path would
            // throw instead of yielding a new empty database.
            SQLite::Database other(dbPath().toStdString(), SQLite::OPEN_READWRITE);
            other.exec("DROP TABLE Contact; DROP TABLE Record; DROP TABLE Hash; DROP TABLE Dart; DROP TABLE Host");
            try {
                db->contactDao().getAll(0);
                return false;
            } catch (const SQLite::Exception&) {
                return true;
            }
        }
        }
        return false;
    }
};

// The failure's own words, as the store gives them.
QString detailOf(Breakage breakage)
{
    // These words are looked for as a part of the shown text, so they must match the store's own
    // wording exactly. "no such table" leaves out the table name, because which table is missed
    // first depends on the action.
    switch (breakage) {
    case Breakage::Preferences:
        return QStringLiteral("the preferences store could not be written");
    case Breakage::DatabaseReadOnly:
        return QStringLiteral("attempt to write a readonly database");
    case Breakage::DatabaseDamaged:
        return QStringLiteral("no such table");
    }
    return {};
}

// The first argument of the first emission within `ms`, or empty.
QString firstText(QSignalSpy& spy, int ms = 5000)
{
    // The signal may have come during the call itself, and wait() notices only later emissions, so
    // the list is checked first. The signal must have at least one argument.
    if (spy.isEmpty() && !spy.wait(ms))
        return {};
    return spy.at(0).at(0).toString();
}

// Runs one action as QML would; gives the text the screen gets back (empty when none).
using Action = std::function<QString(World&)>;

// The table is built once, on first use, and shared by all rows. The entries keep nothing of a
// World: each one gets it as an argument and looks up its objects when it runs.
const QHash<QString, Action>& actionsByName()
{
    static const QHash<QString, Action> table = [] {
        QHash<QString, Action> t;
        // Builds the entries that set a property. The holder is a plain function pointer, so the
        // lambdas passed in may not capture anything. setProperty gives false for a name the class
        // does not declare, so a misspelt property shows up in `called`; its result says nothing
        // about whether the value was stored.
        auto setter = [](QObject* (*holder)(AppContext&), const char* property, QVariant value) {
            return [holder, property, value](World& w) {
                w.called = holder(*w.context)->setProperty(property, value);
                return QString();
            };
        };
        const auto language = [](AppContext& c) -> QObject* { return &c.language(); };
        const auto theme = [](AppContext& c) -> QObject* { return &c.themeSetting(); };
        const auto groups = [](AppContext& c) -> QObject* { return &c.contactGroups(); };
        t["Language.locale"] = setter(language, "locale", QStringLiteral("zh"));
        t["ThemeSetting.themeMode"] = setter(theme, "themeMode", QVariant::fromValue(ThemeSetting::ThemeMode::Dark));
        t["ContactGroups.groupId"] = setter(groups, "groupId", qint64(7));
        t["ContactGroups.backupGroupId"] = setter(groups, "backupGroupId", qint64(7));
        t["AccountSteps.onAccountCreatedOrRestored"] = [](World& w) {
            bool ok = true;
            w.called = QMetaObject::invokeMethod(&w.context->accountSteps(), "onAccountCreatedOrRestored",
                                                 Q_RETURN_ARG(bool, ok), Q_ARG(bool, true));
            return QString();
        };
        t["AccountSteps.onAccountDeleted"] = [](World& w) {
            bool ok = true;
            w.called =
                QMetaObject::invokeMethod(&w.context->accountSteps(), "onAccountDeleted", Q_RETURN_ARG(bool, ok));
            return QString();
        };

        // Creation ends later with one of two signals, so both are watched from before the call
        // and the first one ends the wait. If the account was created, or nothing came within 5
        // seconds, the result is empty and the row fails for lack of a text.
        t["AccountActions.createAccount"] = [](World& w) {
            QSignalSpy failed(&w.actions, &AccountActions::creationFailed);
            QSignalSpy created(&w.actions, &AccountActions::accountCreated);
            bool started = false;
            w.called =
                QMetaObject::invokeMethod(&w.actions, "createAccount", Q_RETURN_ARG(bool, started), Q_ARG(bool, false));
            const bool ended = QTest::qWaitFor([&] { return !failed.isEmpty() || !created.isEmpty(); }, 5000);
            return ended && !failed.isEmpty() ? failed.at(0).at(0).toString() : QString();
        };
        // Restoring answers at once through its return value, so no signal is needed. The backup
        // is account A's own, the account already in use.
        t["AccountActions.restore"] = [](World& w) {
            QString error;
            w.called = QMetaObject::invokeMethod(&w.actions, "restore", Q_RETURN_ARG(QString, error),
                                                 Q_ARG(QString, w.backup), Q_ARG(QString, w.pass));
            return error;
        };
        t["AccountActions.deleteAccount"] = [](World& w) {
            w.called = QMetaObject::invokeMethod(&w.actions, "deleteAccount");
            return QString();
        };
        t["AccountActions.setProtectionGroup"] = [](World& w) {
            bool set = false;
            w.called =
                QMetaObject::invokeMethod(&w.actions, "setProtectionGroup", Q_RETURN_ARG(bool, set), Q_ARG(qint64, 5));
            return QString();
        };
        t["AccountActions.switchGroup"] = [](World& w) {
            w.called = QMetaObject::invokeMethod(&w.actions, "switchGroup", Q_ARG(qint64, 5));
            return QString();
        };

        t["NotificationCenter.enabled"] = [](World& w) {
            w.called = w.notifications->setProperty("enabled", false);
            return QString();
        };

        t["ContactsProvider.loadContacts"] = [](World& w) {
            bool loaded = true;
            w.called = QMetaObject::invokeMethod(w.contacts, "loadContacts", Q_RETURN_ARG(bool, loaded));
            return QString();
        };
        t["ContactsProvider.addContact"] = [](World& w) {
            QString error;
            w.called = QMetaObject::invokeMethod(w.contacts, "addContact", Q_RETURN_ARG(QString, error),
                                                 Q_ARG(QString, fixtures::accountC().address),
                                                 Q_ARG(QString, QStringLiteral("Cyd")));
            return error;
        };
        // The return value only says whether the load worked; the text comes with loadFailed. It
        // is read without waiting, so the signal has to be emitted during the call.
        t["WalletProvider.loadWallet"] = [](World& w) {
            QSignalSpy failed(w.wallet, &WalletProvider::loadFailed);
            bool loaded = true;
            w.called = QMetaObject::invokeMethod(w.wallet, "loadWallet", Q_RETURN_ARG(bool, loaded));
            return failed.isEmpty() ? QString() : failed.at(0).at(0).toString();
        };

        // Uses a new page, since w.page already shows B. `called` also requires a provider, so the
        // page must still have its chat object after the store has failed.
        t["ChatPageHelper.contactAddress"] = [](World& w) {
            ChatPageHelper page;
            w.called = page.setProperty("contactAddress", fixtures::accountB().addressHash) && page.provider();
            return QString();
        };
        // Reading the property is the action here. isValid() only tells that the property exists,
        // not that a contact was found.
        t["ChatPageHelper.contact"] = [](World& w) {
            w.called = w.page->property("contact").isValid();
            return QString();
        };
        t["ChatPageHelper.saveContactOptions"] = [](World& w) {
            QString error;
            w.called = QMetaObject::invokeMethod(w.page.get(), "saveContactOptions", Q_RETURN_ARG(QString, error),
                                                 Q_ARG(QString, QStringLiteral("Bee")), Q_ARG(qint64, 3),
                                                 Q_ARG(qint64, 1), Q_ARG(QString, QString()), Q_ARG(qint64, 0));
            return error;
        };
        t["ChatPageHelper.saveContact"] = [](World& w) {
            QString error;
            const QVariantMap changed{{QStringLiteral("tag"), QStringLiteral("Bee")}};
            w.called = QMetaObject::invokeMethod(w.page.get(), "saveContact", Q_RETURN_ARG(QString, error),
                                                 Q_ARG(QVariantMap, changed));
            return error;
        };
        t["ChatPageHelper.dispose"] = [](World& w) {
            w.called = QMetaObject::invokeMethod(w.page.get(), "dispose");
            return QString();
        };

        // For the chat methods without arguments. w.chat() is asked for when the action runs,
        // because the provider belongs to the page of that row's World.
        auto chatCall = [](const char* method) {
            return [method](World& w) {
                w.called = QMetaObject::invokeMethod(w.chat(), method);
                return QString();
            };
        };
        t["ChatProvider.loadInitialMessages"] = chatCall("loadInitialMessages");
        t["ChatProvider.loadMoreBefore"] = chatCall("loadMoreBefore");
        t["ChatProvider.updateLastSeen"] = chatCall("updateLastSeen");
        t["ChatProvider.dispose"] = chatCall("dispose");
        // The result comes later through the signal, so the spy is set up before the call. When
        // the send does not start, no signal is awaited and the empty result fails the row. The
        // other three sending actions work the same way.
        t["ChatInputController.sendText"] = [](World& w) {
            QSignalSpy finished(w.input(), &ChatInputController::textSendFinished);
            bool started = false;
            w.called = QMetaObject::invokeMethod(w.input(), "sendText", Q_RETURN_ARG(bool, started),
                                                 Q_ARG(QString, QStringLiteral("hello")));
            return started ? firstText(finished) : QString();
        };
        t["ChatInputController.pay"] = [](World& w) {
            QSignalSpy finished(w.input(), &ChatInputController::paymentSendFinished);
            // Paying needs a level connection; what is broken here is the store.
            w.input()->setConnection(true, 0, 0);
            bool started = false;
            w.called = QMetaObject::invokeMethod(w.input(), "pay", Q_RETURN_ARG(bool, started),
                                                 Q_ARG(qint64, 100'000'000), Q_ARG(int, 1));
            return started ? firstText(finished) : QString();
        };
        t["ChatInputController.sendPasted"] = [](World& w) {
            QSignalSpy finished(w.input(), &ChatInputController::attachmentSendFinished);
            bool started = false;
            w.called = QMetaObject::invokeMethod(w.input(), "sendPasted", Q_RETURN_ARG(bool, started),
                                                 Q_ARG(QUrl, QUrl()), Q_ARG(QByteArray, QByteArray("a few words")),
                                                 Q_ARG(QString, QStringLiteral("note.txt")));
            return started ? firstText(finished) : QString();
        };
        t["ChatInputController.sendFile"] = [](World& w) {
            QSignalSpy finished(w.input(), &ChatInputController::attachmentSendFinished);
            bool started = false;
            w.called = QMetaObject::invokeMethod(w.input(), "sendFile", Q_RETURN_ARG(bool, started),
                                                 Q_ARG(QUrl, QUrl::fromLocalFile(w.file)));
            return started ? firstText(finished) : QString();
        };
        return t;
    }();
    return table;
}

// Only for the row names, for example "Language.locale, preferences unwritable".
const char* nameOf(Breakage breakage)
{
    switch (breakage) {
    case Breakage::Preferences:
        return "preferences unwritable";
    case Breakage::DatabaseReadOnly:
        return "database read-only";
    case Breakage::DatabaseDamaged:
        return "database tables gone";
    }
    return "";
}

} // namespace

// The test table keeps its columns as Qt meta types, so both enums are declared as such. The macro
// specialises a global Qt template and therefore has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Breakage)
Q_DECLARE_METATYPE(Told)

class TestActionFailures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Lists for each action the breakages it is tried with and how the user must learn of each.
    // For instance, createAccount answers only the screen when the preferences fail, but also
    // shows a notice when the database does. A pair not listed is not run, and nothing checks that
    // each entry of actionsByName() has a row.
    void failingStoreIsReported_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<Breakage>("breakage");
        QTest::addColumn<Told>("told");

        using B = Breakage;
        const B P = B::Preferences, R = B::DatabaseReadOnly, D = B::DatabaseDamaged;
        const struct
        {
            const char* action;
            QList<std::pair<Breakage, Told>> cases;
        } rows[] = {
            {"Language.locale", {{P, Told::Notice}, {R, Told::Notice}, {D, Told::Notice}}},
            {"ThemeSetting.themeMode", {{P, Told::Notice}}},
            {"ContactGroups.groupId", {{P, Told::Notice}}},
            {"ContactGroups.backupGroupId", {{P, Told::Notice}}},
            {"AccountSteps.onAccountCreatedOrRestored", {{P, Told::Notice}, {R, Told::Notice}, {D, Told::Notice}}},
            {"AccountSteps.onAccountDeleted", {{P, Told::Notice}, {R, Told::Notice}, {D, Told::Notice}}},
            {"AccountActions.createAccount", {{P, Told::Back}, {R, Told::NoticeAndBack}, {D, Told::NoticeAndBack}}},
            {"AccountActions.restore", {{P, Told::Back}, {R, Told::NoticeAndBack}, {D, Told::NoticeAndBack}}},
            {"AccountActions.deleteAccount", {{P, Told::Notice}, {R, Told::Notice}, {D, Told::Notice}}},
            {"AccountActions.setProtectionGroup", {{P, Told::Notice}}},
            {"AccountActions.switchGroup", {{P, Told::Notice}}},
            {"NotificationCenter.enabled", {{P, Told::Notice}}},
            {"ContactsProvider.loadContacts", {{D, Told::Notice}}},
            {"ContactsProvider.addContact", {{R, Told::Back}, {D, Told::Back}}},
            {"WalletProvider.loadWallet", {{D, Told::Back}}},
            {"ChatPageHelper.contactAddress", {{R, Told::Notice}, {D, Told::Notice}}},
            {"ChatPageHelper.contact", {{D, Told::Notice}}},
            {"ChatPageHelper.saveContactOptions", {{R, Told::Back}, {D, Told::Back}}},
            {"ChatPageHelper.saveContact", {{R, Told::Back}, {D, Told::NoticeAndBack}}},
            {"ChatPageHelper.dispose", {{R, Told::Notice}, {D, Told::Notice}}},
            {"ChatProvider.loadInitialMessages", {{R, Told::Notice}, {D, Told::Notice}}},
            {"ChatProvider.loadMoreBefore", {{D, Told::Notice}}},
            {"ChatProvider.updateLastSeen", {{R, Told::Notice}, {D, Told::Notice}}},
            {"ChatInputController.sendText", {{R, Told::Back}, {D, Told::Back}}},
            {"ChatInputController.pay", {{R, Told::Back}, {D, Told::Back}}},
            {"ChatInputController.sendPasted", {{R, Told::Back}, {D, Told::Back}}},
            {"ChatInputController.sendFile", {{R, Told::Back}, {D, Told::Back}}},
            {"ChatProvider.dispose", {{R, Told::Notice}, {D, Told::Notice}}},
        };
        for (const auto& row : rows) {
            // Catches a misspelt name here. Otherwise the lookup in the test would yield an empty
            // function, and calling that throws.
            QVERIFY2(actionsByName().contains(QLatin1String(row.action)), row.action);
            for (const auto& [breakage, told] : row.cases)
                QTest::addRow("%s, %s", row.action, nameOf(breakage))
                    << QString::fromLatin1(row.action) << breakage << told;
        }
    }

    // Each row builds its own World, because a broken store is not repaired. The order is fixed:
    // build on working stores, break one, then start recording notices, so that what was shown
    // while breaking it does not count.
    void failingStoreIsReported()
    {
        QFETCH(QString, action);
        QFETCH(Breakage, breakage);
        QFETCH(Told, told);

        World w;
        QVERIFY(w.build());
        Notices notices; // what the notice strip at the bottom of the window shows
        QVERIFY(w.breakStore(breakage));
        QSignalSpy shown(&notices, &Notices::requested);

        QString back;
        QVERIFY_THROWS_NO_EXCEPTION(back = actionsByName().value(action)(w));
        QVERIFY2(w.called, "not callable from QML");

        const QString detail = detailOf(breakage);
        QStringList texts;
        // Reads all recorded notices afresh on each call, since more may have come in, and tells
        // whether one of them contains the failure's words.
        auto collect = [&] {
            texts.clear();
            for (const auto& notice : shown)
                texts << notice.at(0).toString();
            return !texts.filter(detail).isEmpty();
        };
        // For a row that expects only a text back, this is the one time the notices are read, and
        // then none at all may have been shown, whatever it says.
        collect();
        const bool noticeWanted = told != Told::Back;
        if (noticeWanted) {
            // Steps the sync engine runs (emptying the tables) report when they have run.
            QTRY_VERIFY_WITH_TIMEOUT(collect(), 3000);
            QVERIFY2(!texts.filter(detail).isEmpty(), qPrintable(texts.join(QStringLiteral(" | "))));
            // The text is the one of the program's language ("en" here), not a bare key.
            QVERIFY2(texts.filter(QStringLiteral("failure_")).isEmpty(), qPrintable(texts.join(QLatin1Char('|'))));
        } else {
            QVERIFY2(texts.isEmpty(), qPrintable(texts.join(QStringLiteral(" | "))));
        }
        // A row with only a notice must hand nothing back to the screen. Otherwise a text is
        // required, and it must contain the store's own words only when no notice carries them;
        // beside a notice it may be worded differently.
        if (told == Told::Notice) {
            QVERIFY2(back.isEmpty(), qPrintable(back));
        } else {
            QVERIFY2(!back.isEmpty(), "the screen is told nothing went wrong");
            if (!noticeWanted)
                QVERIFY2(back.contains(detail), qPrintable(back));
        }
    }

    // A text longer than any backup string is refused with a text of its own before it is
    // decoded, though the key parser would ignore everything after the key in it.
    void restoreRefusesTextLongerThanAnyBackup()
    {
        World w;
        QVERIFY(w.build());
        // Sixteen characters, the block size of AES. The text is put together as the IV followed
        // by the cipher, then encoded with a checksum.
        const QString iv = QStringLiteral("0123456789abcdef");
        // The password and the checksum are right and the key is a real one, so only the length is
        // left as a reason to refuse. Base58 needs about 1.37 characters for a byte, so the 2000
        // bytes of filling alone add some 2730 characters.
        const auto cipher = AesHelper::aesEncrypt256(fixtures::accountBPkcs8() + QByteArray(2000, 'j'), w.pass, iv);
        QVERIFY(cipher);
        const QString text = Base58::encodeWithCheck(iv.toLatin1() + *cipher);
        QVERIFY(text.size() > 5000);

        QString error;
        QVERIFY(QMetaObject::invokeMethod(&w.actions, "restore", Q_RETURN_ARG(QString, error), Q_ARG(QString, text),
                                          Q_ARG(QString, w.pass)));
        QCOMPARE(error, QStringLiteral("This text is longer than any backup string"));
        // The text holds B's key while A is in use, so a restore that went through would show here
        // as a changed address.
        QCOMPARE(w.context->securityService().currentAccount()->address, fixtures::accountA().address);
    }
};

// Supplies main() with an application object, whose event loop the waits and signal spies above
// depend on.
QTEST_MAIN(TestActionFailures)
#include "tst_action_failures.moc"
