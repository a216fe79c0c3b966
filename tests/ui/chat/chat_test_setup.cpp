#include "chat_test_setup.h"

#include "chat_fixture.h"
#include "core/platform/plain_key_protection.h"
#include "core/crypto/security_service.h"
#include "core/database/app_database.h"
#include "core/database/hash_dao.h"
#include "core/database/record_dao.h"
#include "core/platform/preferences.h"
#include "desktop_integration.h"
#include "toolkit_language.h"
#include "core/services/send_queue.h"
#include "core/services/sync_engine.h"
#include "support/context_options.h"
#include "support/fixture_keys.h"
#include "support/messaging_party.h"

#include <QCoreApplication>

#include <QDir>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

ChatTestSetup::ChatTestSetup()
{
    startScreenReaderIfAsked(_screenReader);
    qputenv("OSTREL_HOME", _home.path().toUtf8());
    qputenv("OSTREL_SEED", "127.0.0.1:9"); // nothing listens there: no traffic leaves the machine
    // Temporary and received files stay inside the test's home.
    QDir(_home.path()).mkdir(QStringLiteral("tmp"));
    qputenv("TMPDIR", QDir(_home.path()).filePath(QStringLiteral("tmp")).toUtf8());
    QDir(_home.path())
        .mkdir(QStringLiteral("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QDir(_home.path()).filePath(QStringLiteral("run")).toUtf8());
    // Save dialogs start in the downloads and documents folders: those of the test's home.
    qputenv("HOME", _home.path().toUtf8());
    // The toolkit's own dialogs, whatever desktop the tests run on: they are what a desktop
    // without native dialogs shows, and they can be driven from a test.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickStyle::setStyle(QStringLiteral("Material"));
}

ChatTestSetup::~ChatTestSetup() = default;

void ChatTestSetup::applicationAvailable()
{
    const QDir home(_home.path());
    _db = std::make_unique<AppDatabase>(home.filePath(QString::fromLatin1(AppDatabase::fileName)));
    _prefs = std::make_unique<Preferences>(home.filePath(QStringLiteral("preferences.ini")));
    _prefs->setString(SecurityService::prefPrivateKey, SecurityService::_bytesToHex(fixtures::accountAPkcs8()));
    _prefs->setString(QStringLiteral("pref_locale"), QStringLiteral("en"));
    _prefs->setString(QStringLiteral("pref_theme"), QStringLiteral("light"));

    _db->database();
    // A chain 100 floors high and $200 in 200 records deep enough to be payable.
    const AccountModel me = fixtures::accountA();
    for (qint64 floor = 1; floor <= 100; ++floor)
        _db->hashDao().insert({floor, QByteArray(32, char(floor)), 1'766'000'000'000 + floor * 60'000});
    for (int i = 0; i < 200; ++i) {
        RecordModel r;
        r.txid = messaging::newTxid();
        r.floor = 1;
        r.recipient = me.addressHash;
        r.sender = QByteArray(32, 0);
        r.stamp = 1000 + i;
        r.value = 1'000'000'000;
        r.test = QStringLiteral("# money");
        _db->recordDao().insert(r);
    }

    _context = std::make_unique<AppContext>(*_db, *_prefs, test_context::plainKeys());
    _context->init();
    // No server here: the send queue is told the client is connected and level at its floor,
    // so a send is built at once and its packet can be looked at in the outbox.
    TovinClient* client = nullptr;
    _context->syncEngine().runBlocking([&client](TovinClient& c, MessageService&, AppDatabase&) { client = &c; });
    _context->syncEngine().runBlockingOnQueue([client](SendQueue& queue) {
        queue.setConditions([client] {
            return SendQueue::Conditions{true, client->currentFloor(), client->currentFloor()};
        });
    });
    _context->publish();
    _desktop = std::make_unique<DesktopIntegration>(*_context);
    _desktop->publish();
    _toolkitLanguage = std::make_unique<ToolkitLanguage>(_context->language());
}

void ChatTestSetup::qmlEngineAvailable(QQmlEngine* engine)
{
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    _toolkitLanguage->attach(engine);
    AccessibilityAudit::install();
    auto* fixture = new ChatFixture(*_context, engine);
    qmlRegisterSingletonInstance("OstrelChatTest", 1, 0, "ChatFixture", fixture);
}
