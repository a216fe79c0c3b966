// Message notifications: the importance rule, the notification setting and its persistence, the
// open chat that suppresses them, the icon choice, and the words shown (never the content; the
// contact's text as plain text whatever it holds).

#include "core/state/notification_center.h"
#include "core/platform/preferences.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>

namespace {

// Drives NotificationCenter with a notifier that only records what it is asked to show, so the
// tests read back title, text, icon, kind and count from that record. Before each test, init()
// supplies an unset preferences file, an empty record and a new center. Most tests call handle()
// directly and check both its return value and the record. The merging and queued tests go through
// onNewMessage() instead, whose notifications appear only once the event loop has run.
class RecordingNotifier : public Notifier
{
public:
    QList<DesktopNotification> shown;
    void show(const DesktopNotification& n) override { shown.append(n); }
};

NewMessageNotification message(const QString& name, std::optional<QString> text, qint64 importance = 2, qint64 icon = 0)
{
    NewMessageNotification e;
    e.senderName = name;
    e.notifyText = std::move(text);
    e.importance = importance;
    e.icon = icon;
    return e;
}

const QByteArray alice(32, '\x11');
const QByteArray bob(32, '\x22');

} // namespace

// Lets the enum be held in a QVariant, which the "kind" column and QFETCH rely on.
Q_DECLARE_METATYPE(NotificationKind)

class TestNotificationCenter : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    RecordingNotifier notifier;
    // Declared after the preferences and the notifier it is built on, so it is destroyed before
    // them.
    std::unique_ptr<NotificationCenter> center;

    // One fixed path, so a test can open a second Preferences on the file the center's own
    // settings use.
    QString iniPath() const { return dir.filePath(QStringLiteral("preferences.ini")); }

private Q_SLOTS:
    // Qt Test runs this before every test function and again before every data row, so rows never
    // see each other's state.
    void init()
    {
        // Removed before Preferences opens it: a setting stored by an earlier test would otherwise
        // break the check that notifications are on by default.
        QFile::remove(iniPath());
        prefs = std::make_unique<Preferences>(iniPath());
        // The notifier is a plain member that outlives each test, so its record has to be emptied
        // by hand.
        notifier.shown.clear();
        center = std::make_unique<NotificationCenter>(*prefs, notifier);
    }

    void importanceDecidesTheKind_data()
    {
        QTest::addColumn<qint64>("importance");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<NotificationKind>("kind");
        QTest::newRow("0 low: nothing") << qint64(0) << false << NotificationKind::None;
        QTest::newRow("1 medium: silent") << qint64(1) << true << NotificationKind::Silent;
        QTest::newRow("2 high: sound") << qint64(2) << true << NotificationKind::Sound;
        QTest::newRow("3 urgent: sound and raise") << qint64(3) << true << NotificationKind::SoundAndRaise;
        // Stored values outside 0..3 read as high, as the contact options dialog shows them.
        QTest::newRow("7 counts as high") << qint64(7) << true << NotificationKind::Sound;
        QTest::newRow("-1 counts as high") << qint64(-1) << true << NotificationKind::Sound;
    }
    // Checks the rule twice: as the bare kindFor() mapping, and by its effect through handle(),
    // which returns whether the notification was shown.
    void importanceDecidesTheKind()
    {
        QFETCH(qint64, importance);
        QFETCH(bool, shown);
        QFETCH(NotificationKind, kind);
        QCOMPARE(NotificationCenter::kindFor(importance), kind);
        QCOMPARE(center->handle(message(QStringLiteral("Alice"), std::nullopt, importance), alice), shown);
        QCOMPARE(notifier.shown.size(), shown ? 1 : 0);
        // With importance 0 nothing was recorded, so there is no first entry to look at.
        if (shown) {
            QCOMPARE(notifier.shown[0].kind, kind);
            QCOMPARE(notifier.shown[0].title, QStringLiteral("Alice"));
            QCOMPARE(notifier.shown[0].senderAddress, alice);
        }
    }

    // Icons 0 to 8 are kept as they are; a number outside that range falls back to 0.
    void iconPicksOneOfNine_data()
    {
        QTest::addColumn<qint64>("icon");
        QTest::addColumn<int>("expected");
        for (int i = 0; i < 9; ++i)
            QTest::addRow("%d", i) << qint64(i) << i;
        QTest::newRow("9 is past the list") << qint64(9) << 0;
        // Tells falling back from wrapping round: 12 % 9 would be 3, while 9 % 9 is 0 either way.
        QTest::newRow("12") << qint64(12) << 0;
        QTest::newRow("negative") << qint64(-3) << 0;
    }
    void iconPicksOneOfNine()
    {
        QFETCH(qint64, icon);
        QFETCH(int, expected);
        QVERIFY(center->handle(message(QStringLiteral("A"), std::nullopt, 2, icon)));
        QCOMPARE(notifier.shown.at(0).icon, expected);
    }

    // The open chat suppresses only its own sender, and only while the window has the focus.
    void openFocusedChatSuppresses()
    {
        // Importance 3 would always be shown otherwise, so a refusal below can only come from the
        // open chat.
        const auto fromAlice = message(QStringLiteral("Alice"), QStringLiteral("ping"), 3);
        center->setOpenChat(alice);
        center->setWindowFocused(true);
        QVERIFY(!center->handle(fromAlice, alice));
        QVERIFY(center->handle(message(QStringLiteral("Bob"), std::nullopt), bob));

        center->setWindowFocused(false); // the window in the background or in the tray
        QVERIFY(center->handle(fromAlice, alice));

        center->setWindowFocused(true);
        center->clearOpenChat(bob); // another page closing leaves Alice's chat open
        QVERIFY(!center->handle(fromAlice, alice));
        center->clearOpenChat(alice);
        QVERIFY(center->handle(fromAlice, alice));
        // Bob's message, Alice's with the window unfocused, and Alice's after her chat was
        // cleared; the two refused ones left no entry.
        QCOMPARE(notifier.shown.size(), 3);
    }

    // The contact's chosen text, or the generic words; never anything from the message.
    void textShown_data()
    {
        QTest::addColumn<std::optional<QString>>("notifyText");
        QTest::addColumn<QString>("expected");
        const QString generic = QStringLiteral("New message arrived");
        QTest::newRow("none") << std::optional<QString>() << generic;
        // A text that is present but empty counts the same as no text at all.
        QTest::newRow("empty") << std::optional<QString>(QString()) << generic;
        // Trimming leaves nothing here, so the generic words are used; a real text loses only its
        // outer blanks, as in the next row.
        QTest::newRow("blanks") << std::optional<QString>(QStringLiteral(" \t\n ")) << generic;
        QTest::newRow("chosen text") << std::optional<QString>(QStringLiteral("  Ring!  ")) << QStringLiteral("Ring!");
        QTest::newRow("Chinese") << std::optional<QString>(QStringLiteral("来消息了")) << QStringLiteral("来消息了");
        // Bad input: markup stays the characters it is made of.
        QTest::newRow("markup kept literally")
            << std::optional<QString>(QStringLiteral("<b>Bank</b> <img src=\"file:///etc/passwd\"> &amp;"))
            << QStringLiteral("<b>Bank</b> <img src=\"file:///etc/passwd\"> &amp;");
        // Each control character or line separator gives one space and runs are not collapsed: \r
        // and \x1b make two spaces before "[31mc", and \x7f and U+0085 make two after it. The
        // printable rest of the escape sequence stays.
        QTest::newRow("line breaks and escapes become spaces")
            << std::optional<QString>(QStringLiteral("a\nb\r\x1b[31mc\x7f\u0085d\u2028e"))
            << QStringLiteral("a b  [31mc  d e");
        // U+202E would display the letters after it right to left, so "gnp.exe" would read as
        // "exe.png". Each such control turns into one space instead of vanishing, which keeps the
        // parts on either side apart.
        QTest::newRow("direction overrides removed")
            << std::optional<QString>(QStringLiteral("pay\u202Egnp.exe\u2066x\u200Fy"))
            << QStringLiteral("pay gnp.exe x y");
    }
    void textShown()
    {
        QFETCH(std::optional<QString>, notifyText);
        QFETCH(QString, expected);
        QVERIFY(center->handle(message(QStringLiteral("Alice"), notifyText), alice));
        QCOMPARE(notifier.shown.at(0).text, expected);
    }

    void longTextsAreCut()
    {
        const QString longName(500, QLatin1Char('n'));
        // An emoji (two UTF-16 units) across the cut must not be split in half.
        const QString longText = QString(NotificationCenter::maxTextLength - 2, QLatin1Char('t'))
            + QStringLiteral("\U0001F600\U0001F600\U0001F600");
        QVERIFY(center->handle(message(longName, longText)));
        const DesktopNotification& n = notifier.shown.at(0);
        // The ellipsis counts towards the limit: a cut title is exactly maxTextLength units long,
        // its last unit being U+2026.
        QCOMPARE(n.title.size(), NotificationCenter::maxTextLength);
        QVERIFY(n.title.endsWith(QChar(0x2026)));
        // At most, not exactly: the text is maxTextLength - 2 letters plus six units of emoji.
        // Keeping maxTextLength - 1 units before the ellipsis would end on the first half of an
        // emoji, so dropping that half leaves the result one unit short of the limit.
        QVERIFY(n.text.size() <= NotificationCenter::maxTextLength);
        QVERIFY(n.text.endsWith(QChar(0x2026)));
        for (qsizetype i = 0; i < n.text.size(); ++i) {
            if (n.text.at(i).isHighSurrogate())
                QVERIFY(i + 1 < n.text.size() && n.text.at(i + 1).isLowSurrogate());
        }
    }

    void genericTextFollowsTheLanguage()
    {
        // The third argument looks up words by key. This center shares the fixture's notifier, so
        // its output lands in the same record; a key other than the expected one would show up as
        // the key itself.
        NotificationCenter zh(*prefs, notifier, [](const QString& key) {
            return key == QLatin1String("message_arrived") ? QStringLiteral("收到新消息") : key;
        });
        QVERIFY(zh.handle(message(QStringLiteral("A"), std::nullopt)));
        QCOMPARE(notifier.shown.at(0).text, QStringLiteral("收到新消息"));
    }

    void settingTurnsAllOffAndPersists()
    {
        QVERIFY(center->enabled()); // on when the key was never stored
        QVERIFY(!prefs->contains(NotificationCenter::prefNotifications));
        QSignalSpy changed(center.get(), &NotificationCenter::enabledChanged);
        center->setEnabled(false);
        QCOMPARE(changed.size(), 1);
        // Importance 3, so that only the setting can be what holds it back.
        QVERIFY(!center->handle(message(QStringLiteral("A"), std::nullopt, 3)));
        QVERIFY(notifier.shown.isEmpty());

        // What the next start reads from the file.
        {
            Preferences reopened(iniPath());
            // The fallback of -1 tells a stored 0 from a key that was never written.
            QCOMPARE(reopened.getInt(NotificationCenter::prefNotifications, -1), 0);
            NotificationCenter restarted(reopened, notifier);
            QVERIFY(!restarted.enabled());
            restarted.setEnabled(true);
        }
        // Opened after the block above has destroyed the restarted center and its preferences, so
        // this reads back the setting that center turned on again.
        Preferences again(iniPath());
        NotificationCenter third(again, notifier);
        QVERIFY(third.enabled());
        QVERIFY(third.handle(message(QStringLiteral("A"), std::nullopt)));
    }

    // Messages of one turn of the event loop (a catch-up brings thousands) become one
    // notification per sender, in the order the senders first wrote, with the count in the
    // title and the newest message's settings; the rules apply as they stand when it is shown.
    void messagesOfOneTurnMergePerSender_data()
    {
        QTest::addColumn<QStringList>("senders"); // "alice"/"bob"/"anon" by arrival
        QTest::addColumn<bool>("aliceOpen");      // alice's chat open in the focused window
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QList<int>>("counts");
        QTest::newRow("one message") << QStringList{"alice"} << false << QStringList{"Alice"} << QList<int>{1};
        QTest::newRow("three from one sender")
            << QStringList{"alice", "alice", "alice"} << false << QStringList{"Alice (3)"} << QList<int>{3};
        QTest::newRow("two senders interleaved") << QStringList{"bob", "alice", "bob", "alice", "bob"} << false
                                                 << QStringList{"Bob (3)", "Alice (2)"} << QList<int>{3, 2};
        QTest::newRow("the open chat stays quiet, the others merge")
            << QStringList{"alice", "bob", "alice"} << true << QStringList{"Bob"} << QList<int>{1};
        QTest::newRow("without an address, names tell senders apart")
            << QStringList{"anon", "alice", "anon"} << false << QStringList{"Zed (2)", "Alice"} << QList<int>{2, 1};
    }

    void messagesOfOneTurnMergePerSender()
    {
        QFETCH(QStringList, senders);
        QFETCH(bool, aliceOpen);
        QFETCH(QStringList, titles);
        QFETCH(QList<int>, counts);
        center->setOpenChat(alice);
        center->setWindowFocused(aliceOpen);
        int n = 0;
        for (const QString& who : senders) {
            ++n;
            NewMessageNotification e = message(who == "alice"     ? QStringLiteral("Alice")
                                                   : who == "bob" ? QStringLiteral("Bob")
                                                                  : QStringLiteral("Zed"),
                                               QStringLiteral("text %1").arg(n), 2, n % 9);
            e.senderAddress = who == "alice" ? alice : who == "bob" ? bob : QByteArray();
            center->onNewMessage(e);
        }
        QVERIFY(notifier.shown.isEmpty()); // nothing before the turn ends
        QCoreApplication::processEvents();
        QStringList shownTitles;
        QList<int> shownCounts;
        for (const DesktopNotification& d : std::as_const(notifier.shown)) {
            shownTitles << d.title;
            shownCounts << d.count;
            // The newest message of that sender decides the text and the icon.
            const QString name = d.title.section(QLatin1Char(' '), 0, 0);
            const QString key = name == "Alice" ? "alice" : name == "Bob" ? "bob" : "anon";
            const int newest = int(senders.lastIndexOf(key)) + 1;
            QCOMPARE(d.text, QStringLiteral("text %1").arg(newest));
            QCOMPARE(d.icon, newest % 9);
        }
        QCOMPARE(shownTitles, titles);
        QCOMPARE(shownCounts, counts);

        // A later burst starts counting afresh; inside the first one's window it waits for its end.
        notifier.shown.clear();
        NewMessageNotification later = message(QStringLiteral("Bob"), std::nullopt);
        later.senderAddress = bob;
        center->onNewMessage(later);
        QCoreApplication::processEvents();
        QTRY_COMPARE(notifier.shown.size(), 1);
        QCOMPARE(notifier.shown.at(0).title, QStringLiteral("Bob"));
        QCOMPARE(notifier.shown.at(0).count, 1);
    }

    // A burst shows only a few senders on their own, the loudest first and then by arrival; all
    // the others share one summary with their messages and senders counted, as loud as the
    // loudest of them and naming nobody. One sender past the bound is shown on its own instead.
    void burstIsBounded_data()
    {
        QTest::addColumn<QList<int>>("perSender");  // messages of each sender, by arrival
        QTest::addColumn<QList<int>>("importance"); // each sender's; missing = 2
        QTest::addColumn<QStringList>("singles");   // titles shown on their own, in order
        QTest::addColumn<QString>("summary");       // the summary's text, empty: none
        QTest::addColumn<NotificationKind>("summaryKind");
        QTest::newRow("four senders, no summary")
            << QList<int>{1, 1, 1, 2} << QList<int>{} << QStringList{"S0", "S1", "S2", "S3 (2)"} << QString()
            << NotificationKind::Silent;
        QTest::newRow("five senders") << QList<int>{1, 2, 1, 1, 3} << QList<int>{} << QStringList{"S0", "S1 (2)", "S2"}
                                      << QStringLiteral("4 new messages from 2 contacts") << NotificationKind::Sound;
        QTest::newRow("the loudest keep their own, a quiet one is summed")
            << QList<int>{1, 1, 1, 1, 1, 1} << QList<int>{1, 2, 2, 1, 3, 0} << QStringList{"S4", "S1", "S2"}
            << QStringLiteral("2 new messages from 2 contacts") << NotificationKind::Silent;
        QTest::newRow("an urgent one summed makes the summary urgent")
            << QList<int>{1, 1, 1, 1, 1} << QList<int>{3, 3, 3, 1, 3} << QStringList{"S0", "S1", "S2"}
            << QStringLiteral("2 new messages from 2 contacts") << NotificationKind::SoundAndRaise;
    }
    void burstIsBounded()
    {
        QFETCH(QList<int>, perSender);
        QFETCH(QList<int>, importance);
        QFETCH(QStringList, singles);
        QFETCH(QString, summary);
        QFETCH(NotificationKind, summaryKind);
        // Senders write in turn, so each one's messages are spread over the burst.
        const int rounds = *std::max_element(perSender.cbegin(), perSender.cend());
        for (int round = 0; round < rounds; ++round) {
            for (int i = 0; i < perSender.size(); ++i) {
                if (round >= perSender.at(i))
                    continue;
                NewMessageNotification e =
                    message(QStringLiteral("S%1").arg(i), std::nullopt, i < importance.size() ? importance.at(i) : 2);
                e.senderAddress = QByteArray(32, char(i + 1));
                center->onNewMessage(e);
            }
        }
        QCoreApplication::processEvents();
        QStringList titles;
        for (const DesktopNotification& d : std::as_const(notifier.shown))
            titles << d.title;
        if (summary.isEmpty()) {
            QCOMPARE(titles, singles);
            return;
        }
        QCOMPARE(titles.mid(0, singles.size()), singles);
        QCOMPARE(notifier.shown.size(), singles.size() + 1);
        const DesktopNotification& sum = notifier.shown.last();
        QCOMPARE(sum.title, QStringLiteral("Ostrel"));
        QCOMPARE(sum.text, summary);
        QCOMPARE(sum.kind, summaryKind);
        QVERIFY(sum.senderAddress.isEmpty());
    }

    // Thousands of senders in one turn give the bound and one summary; what follows within the
    // window merges and waits for the window's end, still bounded; after a quiet window the next
    // message shows at once again. The summary follows the language.
    void burstWindowHoldsWhatFollows()
    {
        center = std::make_unique<NotificationCenter>(*prefs, notifier, [](const QString& key) {
            if (key == QLatin1String("notification_summary"))
                return QStringLiteral("%2 位联系人发来 %1 条新消息");
            return key == QLatin1String("app_name") ? QStringLiteral("Ostrel") : key;
        });
        auto from = [](int i) {
            NewMessageNotification e = message(QStringLiteral("S%1").arg(i), std::nullopt);
            e.senderAddress = QByteArray(32, '\0') + QByteArray::number(i);
            return e;
        };
        for (int i = 0; i < 2000; ++i)
            center->onNewMessage(from(i));
        center->onNewMessage(from(1999));
        QCoreApplication::processEvents();
        QCOMPARE(notifier.shown.size(), NotificationCenter::maxSingleNotifications + 1);
        QCOMPARE(notifier.shown.last().text, QStringLiteral("1997 位联系人发来 1998 条新消息"));
        QVERIFY(center->burstOpen());

        notifier.shown.clear();
        for (int i = 0; i < 10; ++i)
            center->onNewMessage(from(5000 + i));
        center->onNewMessage(from(5000));
        QCoreApplication::processEvents();
        QVERIFY(notifier.shown.isEmpty());
        QTRY_COMPARE(notifier.shown.size(), NotificationCenter::maxSingleNotifications + 1);
        QCOMPARE(notifier.shown.at(0).title, QStringLiteral("S5000 (2)"));
        QCOMPARE(notifier.shown.last().text, QStringLiteral("7 位联系人发来 7 条新消息"));

        // The window that follows stays quiet and closes; then a message is shown at once.
        QTRY_VERIFY_WITH_TIMEOUT(!center->burstOpen(), NotificationCenter::burstWindowMs * 3);
        notifier.shown.clear();
        center->onNewMessage(from(7));
        QCoreApplication::processEvents();
        QCOMPARE(notifier.shown.size(), 1);
        QCOMPARE(notifier.shown.at(0).title, QStringLiteral("S7"));
    }

    // The slot the sync client's channel is connected to, through a queued connection.
    void queuedEventReachesTheNotifier()
    {
        qRegisterMetaType<NewMessageNotification>("NewMessageNotification");
        QSignalSpy notified(center.get(), &NotificationCenter::notified);
        QMetaObject::invokeMethod(
            center.get(), "onNewMessage", Qt::QueuedConnection,
            Q_ARG(NewMessageNotification, message(QStringLiteral("Zed"), QStringLiteral("hi"), 1)));
        QVERIFY(notified.wait(1000));
        QCOMPARE(notifier.shown.size(), 1);
        QCOMPARE(notifier.shown.at(0).title, QStringLiteral("Zed"));
        QCOMPARE(notifier.shown.at(0).kind, NotificationKind::Silent);
    }
};

// Runs on a QCoreApplication, so there is an event loop but no display is needed.
QTEST_GUILESS_MAIN(TestNotificationCenter)
#include "tst_notification_center.moc"
